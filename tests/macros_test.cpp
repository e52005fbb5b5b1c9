// The macro language and the undocumented instructions, where a golden case
// would not show the point as well: the encodings of every spelling, runs
// that must stop by themselves, and whole programs compared with each other.
#include <gtest/gtest.h>

#include <chrono>

#include "support.h"

using namespace morvik::test;

namespace {
// One statement, indented, then END.
std::string program(const std::string& stmt) { return "\t" + stmt + "\n\tEND\n"; }
}  // namespace

// Every spelling of the ten undocumented instructions, with -u.
TEST(Undocumented, EverySpellingEncodes) {
  struct Row {
    const char* stmt;
    std::vector<int> bytes;
  };
  const Row rows[] = {
      {"DSUB", {0x08}},
      {"DSUB B", {0x08}},
      {"ARHL", {0x10}},
      {"RRHL", {0x10}},
      {"RDEL", {0x18}},
      {"RLDE", {0x18}},
      {"LDHI 12H", {0x28, 0x12}},
      {"LDHI -1", {0x28, 0xFF}},
      {"LDSI 0FEH", {0x38, 0xFE}},
      {"RSTV", {0xCB}},
      {"OVRST8", {0xCB}},
      {"SHLX", {0xD9}},
      {"SHLX D", {0xD9}},
      {"SHLDE", {0xD9}},
      {"JNK 1234H", {0xDD, 0x34, 0x12}},
      {"JNX5 1234H", {0xDD, 0x34, 0x12}},
      {"LHLX", {0xED}},
      {"LHLX D", {0xED}},
      {"LHLDE", {0xED}},
      {"JK 0ABCDH", {0xFD, 0xCD, 0xAB}},
      {"JX5 0ABCDH", {0xFD, 0xCD, 0xAB}},
      {"jx5 $", {0xFD, 0x00, 0x00}},
      {"ovrst8 ; comment", {0xCB}},
  };
  for (const char* flag : {"-u", "-U", "--undocumented"})
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(flag) + " " + r.stmt);
      Result res = assemble_with({flag}, program(r.stmt));
      EXPECT_EQ(error_letters(res), "");
      EXPECT_EQ(hex_bytes(res.hex), r.bytes);
      // Without the flag the word is no opcode, as before.
      Result plain = assemble(program(r.stmt));
      EXPECT_EQ(error_letters(plain), "O");
      EXPECT_EQ(hex_bytes(plain.hex), (std::vector<int>{0, 0, 0}));
    }
}

TEST(Undocumented, OperandErrors) {
  const std::pair<const char*, const char*> rows[] = {
      {"DSUB D", "R"},    {"DSUB SP", "R"}, {"SHLX B", "R"}, {"LHLX H", "R"}, {"DSUB 1", "S"},
      {"LDHI 300H", "V"}, {"LDHI", "E"},    {"JK", "E"},     {"ARHL B", "T"}, {"SHLX D,D", "T"},
  };
  for (auto [stmt, letters] : rows) {
    SCOPED_TRACE(stmt);
    EXPECT_EQ(error_letters(assemble_with({"-u"}, program(stmt))), letters);
  }
}

// With -u the mnemonics are instructions, so a label of that name is still a
// label but the macro of that name is refused.
TEST(Undocumented, NamesUnderTheFlag) {
  Result r = assemble_with({"-u"}, "DSUB:\tDSUB\nARHL\tMACRO\n\tENDM\n\tJK\tDSUB\n\tEND\n");
  EXPECT_EQ(error_letters(r), "L");
  EXPECT_EQ(hex_bytes(r.hex), (std::vector<int>{0x08, 0xFD, 0x00, 0x00}));
}

// Runs that would not end by themselves stop at a limit, with their fatal
// line, in well under the time allowed here.
// A hostile run takes well under a second in an optimised build; the
// sanitizer build runs some thirty times slower, so it gets more room.
#ifdef MORVIK_ASAN
constexpr double kHostileSeconds = 180.0;
#else
constexpr double kHostileSeconds = 20.0;
#endif

TEST(MacroLimits, HostileRunsStopByThemselves) {
  struct Row {
    const char* name;
    const char* src;
    const char* fatal;
  };
  const Row rows[] = {
      {"self-recursion", "F\tMACRO\n\tNOP\n\tF\n\tENDM\n\tF\n\tEND\n", "Macro Stack Overflow"},
      {"mutual recursion", "A1\tMACRO\n\tB1\n\tENDM\nB1\tMACRO\n\tA1\n\tENDM\n\tA1\n\tEND\n",
       "Macro Stack Overflow"},
      {"nested REPT 0FFFFH", "\tREPT\t0FFFFH\n\tREPT\t0FFFFH\n\tNOP\n\tENDM\n\tENDM\n\tEND\n",
       "Macro Expansion Too Large"},
      {"REPT 0FFFFH inside itself, three deep",
       "\tREPT\t0FFFFH\n\tREPT\t0FFFFH\n\tREPT\t0FFFFH\n\tDB 1\n\tENDM\n\tENDM\n\tENDM\n\tEND\n",
       "Macro Expansion Too Large"},
      {"recursion through a block", "F\tMACRO\n\tREPT 2\n\tF\n\tENDM\n\tENDM\n\tF\n\tEND\n",
       "Macro Stack Overflow"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto t0 = std::chrono::steady_clock::now();
    Result res = assemble(r.src);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(res.status, 255);
    EXPECT_NE(res.out.find(std::string("Fatal Error -- ") + r.fatal + "\n"), std::string::npos)
        << res.out;
    EXPECT_LT(s, kHostileSeconds);
  }
}

// 64 expansions may be open at once; the 65th is the fatal error.
TEST(MacroLimits, SixtyFourLevelsNest) {
  auto nest = [](int depth) {
    return "DOWN\tMACRO\tN\n\tIF\tN = 0\n\tEXITM\n\tENDIF\n\tDB\tN\n\tDOWN\t%N-1\n\tENDM\n"
           "\tDOWN\t" +
           std::to_string(depth) + "\n\tEND\n";
  };
  Result ok = assemble(nest(63));  // the last level only exits: 64 open
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(hex_bytes(ok.hex).size(), 63u);
  EXPECT_EQ(assemble(nest(64)).status, 255);
}

// The macro example and the same program written out by hand.
TEST(Macros, ExampleEqualsItsExpansionByHand) {
  std::string dir = MORVIK_SOURCE_DIR;
  Result with = assemble(read_file(dir + "/examples/macros.asm"));
  Result by_hand = assemble(read_file(dir + "/tests/golden/mac_by_hand/test.asm"));
  EXPECT_EQ(with.status, 0) << with.lst;
  EXPECT_EQ(by_hand.status, 0);
  EXPECT_FALSE(with.hex.empty());
  EXPECT_EQ(with.hex, by_hand.hex);
}

// Expansion lines carry "+" before their text; continuation lines of their
// bytes, and lines that only define, do not.
TEST(Macros, ListingMarker) {
  Result r = assemble("DATA\tMACRO\n\tDB\t1,2,3,4,5\n\tENDM\n\tDATA\n\tEND\n");
  EXPECT_NE(r.lst.find("   0000   01 02 03 04  +\tDB\t1,2,3,4,5\n"
                       "   0004   05            \n"),
            std::string::npos)
      << r.lst;
  EXPECT_NE(r.lst.find("                        DATA\tMACRO\n"), std::string::npos);
}

// A macro defined in one pass is defined at the same place in the other, so
// a later definition holds from there on in both, with no phase errors.
TEST(Macros, RedefinitionHoldsFromThereOn) {
  Result r =
      assemble("P\tMACRO\n\tDB\t1\n\tENDM\n\tP\nX:\tP\nP\tMACRO\n\tDW\tX\n\tENDM\n\tP\n\tEND\n");
  EXPECT_EQ(error_letters(r), "");
  EXPECT_EQ(hex_bytes(r.hex), (std::vector<int>{1, 1, 1, 0}));
}

// A parameter stands for text, so any name can be one: register names and
// operator words too, replaced wherever they stand as names in the body.
TEST(Macros, ParametersMayBeAnyName) {
  struct Row {
    const char* source;
    std::vector<int> bytes;
  } rows[] = {
      {"GCD\tMACRO\tM,N\n\tMOV\tA,M\n\tDB\tN\n\tENDM\n\tGCD\tB,6\n", {0x78, 6}},
      {"T\tMACRO\tSP,HIGH\n\tDW\tSP\n\tDB\tHIGH\n\tENDM\n\tT\t1234H,5\n", {0x34, 0x12, 5}},
      {"\tIRP\tA,<1,2>\n\tDB\tA\n\tENDM\n", {1, 2}},
      {"LP\tMACRO\n\tLOCAL\tPSW\nPSW:\tJMP\tPSW\n\tENDM\n\tLP\n", {0xC3, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    Result res = assemble(std::string(r.source) + "\tEND\n");
    EXPECT_EQ(error_letters(res), "") << res.lst;
    EXPECT_EQ(hex_bytes(res.hex), r.bytes);
  }
}

// Both passes end every statement in the same place: random operands full of
// quotes, "!" and ";" are followed by labels, and no label moves between the
// passes (which would show as "M"), whatever the statements' own errors.
TEST(StatementEnd, SameInBothPasses) {
  const char* const ops[] = {"LXI\tH,", "MVI\tA,", "DB\t", "NOP\t", "FOO\t", "CPI\t", "DW\t"};
  // No piece starts with a name, so that no statement after a "!" has a label.
  const char* const bits[] = {"'", "\"", "!",  ";", " X",  "1",   ",",
                              "(", ")",  "<>", " ", "'!'", " NOP"};
  std::uint64_t seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return unsigned(seed >> 33) % n;
  };
  std::string src;
  for (int i = 0; i < 3000; i++) {
    src += "\t";
    src += ops[next(7)];
    for (unsigned k = next(6); k > 0; k--) src += bits[next(13)];
    src += "\nL" + std::to_string(i) + ":\tNOP\n";
  }
  src += "\tEND\n";
  Result r = assemble(src);
  std::size_t pos = 0;
  int labels = 0;
  while ((pos = r.lst.find("\nM ", pos)) != std::string::npos) {
    std::size_t end = r.lst.find('\n', pos + 1);
    ADD_FAILURE() << r.lst.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  for (std::size_t p = r.lst.find(":\tNOP\n"); p != std::string::npos;
       p = r.lst.find(":\tNOP\n", p + 1))
    labels++;
  EXPECT_EQ(labels, 3000);
}
