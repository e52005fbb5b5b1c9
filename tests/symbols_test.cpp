#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support.h"

using namespace morvik;

TEST(Symbols, NamesAreCaseSensitiveAndStoredWhole) {
  SymbolTable t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.find_symbol("LOOP"), nullptr);
  SYMBOL* upper = t.new_symbol("LOOP");
  SYMBOL* lower = t.new_symbol("loop");
  EXPECT_NE(upper, lower);
  std::string longname(100000, 'x');
  SYMBOL* big = t.new_symbol(longname);
  EXPECT_EQ(big->sname, longname);
  EXPECT_EQ(t.find_symbol(longname), big);
  EXPECT_EQ(t.find_symbol(longname.substr(1)), nullptr);
}

TEST(Symbols, NewSymbolReturnsTheExistingNodeUntouched) {
  SymbolTable t;
  SYMBOL* sp = t.new_symbol("X");
  EXPECT_EQ(sp->attr, 0);
  EXPECT_EQ(sp->valu, 0);
  sp->attr = SYM_PENDING | KIND_VALUE;
  sp->valu = 0x1234;
  SYMBOL* again = t.new_symbol("X");
  EXPECT_EQ(again, sp);
  EXPECT_EQ(again->attr, SYM_PENDING | KIND_VALUE);
  EXPECT_EQ(again->valu, 0x1234);
  EXPECT_EQ(t.find_symbol("X"), sp);
}

// Pass 2 finds names in the order they were made; a name of each length
// up to 20 is told from its copies with any one byte changed, and the order
// may break anywhere and go on from the name found.
TEST(Symbols, FoundAgainInTheOrderMadeOrAnyOther) {
  SymbolTable t;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<SYMBOL*> made;
  for (std::size_t n = 1; n <= 20; n++) made.push_back(t.new_symbol(letters.substr(0, n)));
  t.restart();
  for (std::size_t n = 1; n <= 20; n++) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::string name = letters.substr(0, n);
    for (std::size_t k = 0; k < n; k++) {
      std::string other = name;
      other[k] = static_cast<char>(other[k] | 0x20);
      EXPECT_EQ(t.find_defined(other), nullptr) << other;
    }
    EXPECT_EQ(t.find_defined(name), made[n - 1]);
  }
  t.restart();
  for (std::size_t n : {7, 3, 12, 13, 14, 1, 2, 20})
    EXPECT_EQ(t.find_defined(letters.substr(0, n)), made[n - 1]) << n;
}

TEST(Symbols, SortedInByteOrder) {
  SymbolTable t;
  for (const char* n : {"a", "Ab", "LOOP1", "AB", "A1", "LOOP", "_x", "9"}) t.new_symbol(n);
  std::vector<std::string> names;
  for (const SYMBOL* sp : t.sorted()) names.emplace_back(sp->sname);
  EXPECT_EQ(names, (std::vector<std::string>{"9", "A1", "AB", "Ab", "LOOP", "LOOP1", "_x", "a"}));
}

// Names that tie on their first eight bytes, end there, or differ only after
// them, and bytes above 0x7F, which sort after every word character.
TEST(Symbols, SortedInByteOrderPastTheFirstEightBytes) {
  std::vector<std::string> names = {"ABCDEFGH",
                                    "ABCDEFGHI",
                                    "ABCDEFGH0",
                                    "ABCDEFG",
                                    "ABCDEFGHIJ",
                                    "ABCDEFGHIA",
                                    "ABCDEFGZ",
                                    "\xC1"
                                    "BCDEFGH",
                                    "ABCDEFGH\xC1",
                                    "A",
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  std::mt19937 rng(3);
  const std::string chars = "AB09?_z";
  for (int i = 0; i < 5000; i++) {
    std::string n = "PREFIX";
    for (std::size_t len = rng() % 8; len > 0; len--) n += chars[rng() % chars.size()];
    names.push_back(n);
  }
  SymbolTable t;
  for (const std::string& n : names) t.new_symbol(n);
  std::vector<std::string> got;
  for (const SYMBOL* sp : t.sorted()) got.emplace_back(sp->sname);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(got, names);
}

// Many names in ascending order must neither slow down nor lose any.
TEST(Symbols, ManyNamesInAnyOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 200000; i++) {
    char b[16];
    std::snprintf(b, sizeof b, "L%06d", i);
    names.push_back(b);
  }
  SymbolTable t;
  for (std::size_t i = 0; i < names.size(); i++) t.new_symbol(names[i])->valu = i & 0xFFFF;
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  for (const std::string& n : names) ASSERT_NE(t.find_symbol(n), nullptr) << n;
  std::vector<const SYMBOL*> s = t.sorted();
  ASSERT_EQ(s.size(), 200000u);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end(),
                             [](const SYMBOL* a, const SYMBOL* b) { return a->sname < b->sname; }));
}

// Byte order where the sort's 16-byte keys tie, pad or differ in one byte.
// Each row's names are joined by random names that begin with the row's
// prefix (tails of 0 to 20 bytes, so lengths cross 8, 16 and 17), in sets
// below, at and well above the size where the radix passes take over from
// comparisons, and every result is checked against std::sort.
TEST(Symbols, SortedLikeStdSortWhereKeysTie) {
  struct Row {
    const char* why;
    std::string prefix;
    std::vector<std::string> names;
  } rows[] = {
      {"first 8 bytes shared", "ABCDEFGH", {"ABCDEFGH", "ABCDEFGHA", "ABCDEFGH$", "ABCDEFGG"}},
      {"first 16 bytes shared",
       "ABCDEFGHIJKLMNOP",
       {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP$", "ABCDEFGHIJKLMNO",
        "ABCDEFGHIJKLMNOQ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}},
      {"a prefix of another", "L", {"L", "L1", "L12", "L123", "L1234567", "L12345678"}},
      {"punctuation and case", "", {"$", "?", "@", ".", ":", "_", "a", "A", "z", "Z", "a$", "A?"}},
      {"bytes above 7FH", "A", {"\xC1", "A\xFF", "A\x80", "A\x7F"}},
  };
  const std::string chars = "$?@.:_09AZaz\x7F\x80\xFF";
  std::mt19937 rng(11);
  for (const Row& row : rows) {
    for (int extra : {0, 47, 48, 300, 5000}) {
      SCOPED_TRACE(std::string(row.why) + ", " + std::to_string(extra) + " more names");
      std::vector<std::string> names = row.names;
      for (int i = 0; i < extra; i++) {
        std::string n = row.prefix;
        for (std::size_t len = rng() % 21; len > 0; len--) n += chars[rng() % chars.size()];
        if (n.empty()) n = "X";
        names.push_back(n);
      }
      SymbolTable t;
      for (const std::string& n : names) t.new_symbol(n);
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      std::vector<std::string> got;
      for (const SYMBOL* sp : t.sorted()) got.emplace_back(sp->sname);
      EXPECT_EQ(got, names);
    }
  }
}
