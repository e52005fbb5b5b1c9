// Keyword tables: every instruction, directive, operator word and register is
// found in any letter case with its attribute and value words, and nothing
// else is found.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "morvik.h"

using namespace morvik;

namespace {

struct Row {
  const char* name;
  u16 attr;
  u16 valu;
};

// Instructions: attr = length | first class << 2 | second class << 6 and valu
// the base opcode; directives: OP_DIRECTIVE (OP_CONDITIONAL for IF/ELSE/ENDIF)
// and valu the directive number; OP_NOT_MAC on those that MAC lacks. The
// undocumented instructions carry OP_UNDOC.
constexpr Row kOpcodes[] = {
    {"ACI", 0x001A, 0xCE},    {"ADC", 0x0009, 0x88},   {"ADD", 0x0009, 0x80},
    {"ADI", 0x001A, 0xC6},    {"ANA", 0x0009, 0xA0},   {"ANI", 0x001A, 0xE6},
    {"ARHL", 0x1001, 0x10},   {"CALL", 0x001F, 0xCD},  {"CC", 0x001F, 0xDC},
    {"CM", 0x001F, 0xFC},     {"CMA", 0x0001, 0x2F},   {"CMC", 0x0001, 0x3F},
    {"CMP", 0x0009, 0xB8},    {"CNC", 0x001F, 0xD4},   {"CNZ", 0x001F, 0xC4},
    {"CP", 0x001F, 0xF4},     {"CPE", 0x001F, 0xEC},   {"CPI", 0x001A, 0xFE},
    {"CPO", 0x001F, 0xE4},    {"CZ", 0x001F, 0xCC},    {"DAA", 0x0001, 0x27},
    {"DAD", 0x0011, 0x09},    {"DB", 0x0800, 1},       {"DCR", 0x0005, 0x05},
    {"DCX", 0x0011, 0x0B},    {"DI", 0x0001, 0xF3},    {"DS", 0x0800, 2},
    {"DSUB", 0x1029, 0x08},   {"DW", 0x0800, 3},       {"EI", 0x0001, 0xFB},
    {"ELSE", 0x0C00, 4},      {"END", 0x0800, 5},      {"ENDIF", 0x0C00, 6},
    {"EQU", 0x0800, 7},       {"HLT", 0x0001, 0x76},   {"IF", 0x0C00, 8},
    {"IN", 0x0026, 0xDB},     {"INCL", 0x2800, 9},     {"INR", 0x0005, 0x04},
    {"INX", 0x0011, 0x03},    {"JC", 0x001F, 0xDA},    {"JK", 0x101F, 0xFD},
    {"JM", 0x001F, 0xFA},     {"JMP", 0x001F, 0xC3},   {"JNC", 0x001F, 0xD2},
    {"JNK", 0x101F, 0xDD},    {"JNX5", 0x101F, 0xDD},  {"JNZ", 0x001F, 0xC2},
    {"JP", 0x001F, 0xF2},     {"JPE", 0x001F, 0xEA},   {"JPO", 0x001F, 0xE2},
    {"JX5", 0x101F, 0xFD},    {"JZ", 0x001F, 0xCA},    {"LDA", 0x001F, 0x3A},
    {"LDAX", 0x0015, 0x0A},   {"LDHI", 0x101A, 0x28},  {"LDSI", 0x101A, 0x38},
    {"LHLD", 0x001F, 0x2A},   {"LHLDE", 0x102D, 0xED}, {"LHLX", 0x102D, 0xED},
    {"LIST", 0x2800, 14},     {"LXI", 0x01D3, 0x01},   {"MOV", 0x0085, 0x40},
    {"MVI", 0x0186, 0x06},    {"NOP", 0x0001, 0x00},   {"ORA", 0x0009, 0xB0},
    {"ORG", 0x0800, 10},      {"ORI", 0x001A, 0xF6},   {"OUT", 0x0026, 0xD3},
    {"OVRST8", 0x1001, 0xCB}, {"PAGE", 0x0800, 11},    {"PCHL", 0x0001, 0xE9},
    {"POP", 0x000D, 0xC1},    {"PRINT", 0x2800, 15},   {"PUSH", 0x000D, 0xC5},
    {"RAL", 0x0001, 0x17},    {"RAR", 0x0001, 0x1F},   {"RC", 0x0001, 0xD8},
    {"RDEL", 0x1001, 0x18},   {"RET", 0x0001, 0xC9},   {"RIM", 0x0001, 0x20},
    {"RLC", 0x0001, 0x07},    {"RLDE", 0x1001, 0x18},  {"RM", 0x0001, 0xF8},
    {"RNC", 0x0001, 0xD0},    {"RNZ", 0x0001, 0xC0},   {"RP", 0x0001, 0xF0},
    {"RPE", 0x0001, 0xE8},    {"RPO", 0x0001, 0xE0},   {"RRC", 0x0001, 0x0F},
    {"RRHL", 0x1001, 0x10},   {"RST", 0x0021, 0xC7},   {"RSTV", 0x1001, 0xCB},
    {"RZ", 0x0001, 0xC8},     {"SBB", 0x0009, 0x98},   {"SBI", 0x001A, 0xDE},
    {"SET", 0x0800, 12},      {"SHLD", 0x001F, 0x22},  {"SHLDE", 0x102D, 0xD9},
    {"SHLX", 0x102D, 0xD9},   {"SIM", 0x0001, 0x30},   {"SPHL", 0x0001, 0xF9},
    {"STA", 0x001F, 0x32},    {"STAX", 0x0015, 0x02},  {"STC", 0x0001, 0x37},
    {"SUB", 0x0009, 0x90},    {"SUI", 0x001A, 0xD6},   {"TITLE", 0x0800, 13},
    {"XCHG", 0x0001, 0xEB},   {"XRA", 0x0009, 0xA8},   {"XRI", 0x001A, 0xEE},
    {"XTHL", 0x0001, 0xE3},
};

// Operator words (KIND_OPERATOR, form bits and precedence, valu the operator
// code) and registers (KIND_REGISTER, class bits, valu the register code).
constexpr Row kOperators[] = {
    {"A", 0x0085, 0x38}, {"AND", 0x8502, 0},   {"B", 0x00F5, 0x00},   {"C", 0x0085, 0x08},
    {"D", 0x00F5, 0x10}, {"E", 0x0085, 0x18},  {"EQ", 0x8302, 61},    {"GE", 0x8302, 1},
    {"GT", 0x8302, 62},  {"H", 0x00E5, 0x20},  {"HIGH", 0x4702, 2},   {"L", 0x0085, 0x28},
    {"LE", 0x8302, 3},   {"LOW", 0x4702, 4},   {"LT", 0x8302, 60},    {"M", 0x0085, 0x30},
    {"MOD", 0x8102, 5},  {"NE", 0x8302, 6},    {"NOT", 0x4402, 7},    {"OFF", 0x4702, 0},
    {"ON", 0x4702, 1},   {"OR", 0x8602, 8},    {"PSW", 0x0045, 0x30}, {"SHL", 0x8102, 10},
    {"SHR", 0x8102, 9},  {"SP", 0x0025, 0x30}, {"XOR", 0x8602, 11},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lower case at even positions, upper case at odd ones: "mOv", "xThL".
std::string mixed(std::string s) {
  for (std::size_t i = 0; i < s.size(); i += 2)
    s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

using Finder = const OPCODE* (*)(std::string_view);

template <std::size_t N>
void check_table(const Row (&rows)[N], const OPCODE* begin, const OPCODE* end, Finder find) {
  ASSERT_EQ(end - begin, static_cast<std::ptrdiff_t>(N));
  for (std::size_t i = 0; i < N; i++) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    // Stored in this order, names upper case and zero-padded.
    EXPECT_STREQ(begin[i].oname, r.name);
    for (std::size_t k = std::strlen(r.name); k < sizeof begin[i].oname; k++)
      EXPECT_EQ(begin[i].oname[k], '\0') << "byte " << k;
    for (const std::string& w : {std::string(r.name), lower(r.name), mixed(r.name)}) {
      SCOPED_TRACE(w);
      const OPCODE* p = find(w);
      ASSERT_EQ(p, begin + i);
      EXPECT_EQ(p->attr, r.attr);
      EXPECT_EQ(p->valu, r.valu);
    }
  }
}

}  // namespace

TEST(Keywords, EveryOpcodeRowFoundInAnyCase) {
  check_table(kOpcodes, opctbl_begin, opctbl_end,
              [](std::string_view w) { return find_code(w, true); });
}

// Without -u the undocumented rows are not there: their names stay free.
TEST(Keywords, UndocumentedRowsOnlyWhenAskedFor) {
  int undoc = 0;
  for (const Row& r : kOpcodes) {
    SCOPED_TRACE(r.name);
    const OPCODE* p = find_code(r.name);
    if (r.attr & OP_UNDOC) {
      undoc++;
      EXPECT_EQ(p, nullptr);
    } else {
      EXPECT_NE(p, nullptr);
    }
  }
  EXPECT_EQ(undoc, 17);
}

TEST(Keywords, EveryOperatorRowFoundInAnyCase) {
  check_table(kOperators, oprtbl_begin, oprtbl_end, find_operator);
}

TEST(Keywords, TablesAreSortedByName) {
  for (auto [b, e] : {std::pair{opctbl_begin, opctbl_end}, std::pair{oprtbl_begin, oprtbl_end}})
    for (const OPCODE* p = b + 1; p < e; p++) {
      SCOPED_TRACE(p->oname);
      EXPECT_LT(std::strcmp(p[-1].oname, p->oname), 0);
    }
}

TEST(Keywords, NearMissesAreNotFound) {
  const char* words[] = {"CMPX", "ENDI", "HL",   "BC", "DE",   "AF",    "",      "A_B", "$X",
                         "L?",   "X.1",  "CMAA", "MO", "ACI ", "XTHLX", "ZZZZZ", "@"};
  for (const char* w : words) {
    SCOPED_TRACE(std::string("'") + w + "'");
    EXPECT_EQ(find_code(w), nullptr);
    EXPECT_EQ(find_operator(w), nullptr);
  }
}

TEST(Keywords, PrefixNamesFindTheirOwnRows) {
  struct Pair {
    const char* shorter;
    const char* longer;
  };
  const Pair pairs[] = {
      {"END", "ENDIF"}, {"IN", "INX"}, {"CM", "CMA"}, {"CM", "CMP"}, {"RP", "RPE"}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.shorter) + " / " + p.longer);
    const OPCODE* a = find_code(p.shorter);
    const OPCODE* b = find_code(p.longer);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->oname, p.shorter);
    EXPECT_STREQ(b->oname, p.longer);
  }
  // First and last rows of both tables.
  EXPECT_EQ(find_code("aci"), opctbl_begin);
  EXPECT_EQ(find_code("xthl"), opctbl_end - 1);
  EXPECT_EQ(find_operator("a"), oprtbl_begin);
  EXPECT_EQ(find_operator("xor"), oprtbl_end - 1);
}

TEST(Keywords, BccsearchStaysInsideItsRange) {
  // Within the first three rows (ACI ADC ADD) only those names are found.
  const OPCODE* lo = opctbl_begin;
  const OPCODE* hi = opctbl_begin + 3;
  EXPECT_EQ(bccsearch(lo, hi, "aci"), lo);
  EXPECT_EQ(bccsearch(lo, hi, "ADD"), lo + 2);
  EXPECT_EQ(bccsearch(lo, hi, "ADI"), nullptr);
  // A one-row range compares that row only.
  EXPECT_EQ(bccsearch(opctbl_end - 1, opctbl_end, "Xthl"), opctbl_end - 1);
  EXPECT_EQ(bccsearch(opctbl_end - 1, opctbl_end, "ACI"), nullptr);
}

TEST(Keywords, UstrcmpIgnoresCaseAndOrdersByCode) {
  struct Case {
    const char* s;
    const char* t;
    int sign;  // -1, 0 or 1
  };
  const Case cases[] = {
      {"MOV", "mov", 0}, {"MOV", "MoV", 0}, {"CM", "CMA", -1}, {"CMA", "CM", 1},
      {"A", "_", -1},    {"B", "a", 1},     {"Z", "[", -1},    {"A", "\xC1", -1},
      {"", "", 0},       {"PSW", "psw", 0}, {"SHL", "Shl", 0}, {"@", "`", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " vs " + c.t);
    int r = ustrcmp(c.s, c.t);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "result " << r;
  }
  // The difference of the upper-cased codes: 'C' - 'B'; NUL - 'A'.
  EXPECT_EQ(ustrcmp("C", "b"), 1);
  EXPECT_EQ(ustrcmp("CM", "cma"), -'A');
}

// The hashed lookups against the binary search they replace, over every row
// of the four tables in three letter cases, every prefix, every row with a
// byte added or changed, and many short random words from the word
// characters. Undocumented rows are found only when asked for.
TEST(Keywords, LookupsAgreeWithBccsearch) {
  std::vector<std::string> words;
  const char extra[] = "AZaz09?@_$.:~X";
  for (auto [b, e] : {std::pair{opctbl_begin, opctbl_end}, std::pair{oprtbl_begin, oprtbl_end},
                      std::pair{mactbl_begin, mactbl_end}, std::pair{m80tbl_begin, m80tbl_end}})
    for (const OPCODE* p = b; p < e; p++) {
      std::string n = p->oname;
      for (const std::string& w : {n, lower(n), mixed(n)}) {
        words.push_back(w);
        for (std::size_t k = 0; k < w.size(); k++) words.push_back(w.substr(0, k));
        for (char c : std::string(extra)) {
          words.push_back(w + c);
          words.push_back(c + w);
          std::string changed = w;
          changed.back() = c;
          words.push_back(changed);
        }
      }
    }
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  const std::string alphabet = "ABCDEHILMNOPRSTXZ0123456789?@_$acdehijlmnoprstxz";
  for (int i = 0; i < 200000; i++) {
    std::string w(1 + next() % 7, ' ');
    for (char& c : w) c = alphabet[next() % alphabet.size()];
    words.push_back(w);
  }
  int found = 0, undoc = 0;
  for (const std::string& w : words) {
    SCOPED_TRACE("'" + w + "'");
    const OPCODE* code = bccsearch(opctbl_begin, opctbl_end, w.c_str());
    const OPCODE* oper = bccsearch(oprtbl_begin, oprtbl_end, w.c_str());
    const OPCODE* mac = bccsearch(mactbl_begin, mactbl_end, w.c_str());
    ASSERT_EQ(find_m80_code(w), bccsearch(m80tbl_begin, m80tbl_end, w.c_str()));
    ASSERT_EQ(find_code(w, true), code);
    bool hidden = code && (code->attr & OP_UNDOC);
    ASSERT_EQ(find_code(w), hidden ? nullptr : code);
    ASSERT_EQ(find_operator(w), oper);
    ASSERT_EQ(find_macro_word(w), mac);
    found += (code != nullptr) + (oper != nullptr) + (mac != nullptr);
    undoc += hidden;
  }
  EXPECT_GT(found, 1000);  // the random words do hit rows too
  EXPECT_GT(undoc, 0);
}
