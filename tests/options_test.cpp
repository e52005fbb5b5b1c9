// The command line read by the option table: what each argument list asks
// for, the values of -D and --fill, and the manual page checked against the
// table so that the two cannot drift.
#include <gtest/gtest.h>

#include "morvik.h"
#include "support.h"

using namespace morvik;

namespace {
// The plan as one line: "L:name" for a listing, "W:message" for a warning...
std::string plan_of(const CommandLine& cl) {
  std::string s;
  for (const Action& a : cl.plan) {
    static const char* const tag[] = {"W", "F", "L", "O", "B", "M", "S", "X"};
    if (!s.empty()) s += " | ";
    s += std::string(tag[a.what]) + ":" + a.name;
  }
  return s;
}

TEST(Options, ArgumentsInOrder) {
  struct Row {
    std::vector<std::string> args;
    std::string plan;
  } rows[] = {
      // The base rules.
      {{"-lx", "-L", "y", "-oz", "-O", "w", "p.asm", "q.asm"},
       "L:x | L:y | O:z | O:w | S:p.asm | X:q.asm"},
      {{"-l", "-o", "p.asm"}, "L:-o | S:p.asm"},
      {{"-list.lst"}, "L:ist.lst"},
      {{"-", "-x", "--", "-lx", "-l"},
       "W:Illegal Option Ignored | W:Illegal Option Ignored | W:Illegal Option Ignored | L:x | "
       "W:-l Option Ignored -- No File Name"},
      {{"", "-o"}, "S: | W:-o Option Ignored -- No File Name"},
      // New options: either case, attached or next, long forms.
      {{"-bimg", "-B", "img2", "--binary=i3", "--binary", "i4"}, "B:img | B:img2 | B:i3 | B:i4"},
      {{"-Md", "-m", "d2", "--deps=d3", "--deps", "--help"}, "M:d | M:d2 | M:d3 | M:--help"},
      {{"--listing", "a", "--object=b", "--listing=-x"}, "L:a | O:b | L:-x"},
      // Missing values are warnings, named as written.
      {{"p.asm", "-b"}, "S:p.asm | W:-b Option Ignored -- No File Name"},
      {{"p.asm", "-M"}, "S:p.asm | W:-M Option Ignored -- No File Name"},
      {{"p.asm", "-i"}, "S:p.asm | W:-I Option Ignored -- No Folder Name"},
      {{"p.asm", "-d"}, "S:p.asm | W:-D Option Ignored -- No Symbol Name"},
      {{"p.asm", "--fill"}, "S:p.asm | W:--fill Option Ignored -- No Value"},
      {{"--fill=", "p.asm"}, "W:--fill Option Ignored -- No Value | S:p.asm"},
      {{"--object=", "p.asm"}, "W:--object Option Ignored -- No File Name | S:p.asm"},
      // Flags stand alone; unknown long names and "-f" are illegal.
      {{"-e", "-E", "-u", "-U", "--errors", "--undocumented", "--mac"}, ""},
      {{"-ex", "--errors=1", "--mac=1", "-m", "--nosuch", "--fill"},
       "W:Illegal Option Ignored | W:Illegal Option Ignored | W:Illegal Option Ignored | "
       "M:--nosuch | W:--fill Option Ignored -- No Value"},
      {{"--hel", "--list=x", "-f0", "--LISTING=x"},
       "W:Illegal Option Ignored | W:Illegal Option Ignored | W:Illegal Option Ignored | "
       "W:Illegal Option Ignored"},
      // Bad values become the fatal error of the step that checks them.
      {{"-DA", "-D", "1X", "-D=3", "-DX=", "-DX=9Z", "--fill=256", "--fill=x"},
       "F:Illegal -D Symbol Name 'A' | F:Illegal -D Symbol Name '1X' | "
       "F:Illegal -D Symbol Name '' | F:Illegal -D Value '' | F:Illegal -D Value '9Z' | "
       "F:Illegal --fill Value '256' | F:Illegal --fill Value 'x'"},
      // With --mac, before or after it, a -D name is read as MAC reads names:
      // "A$" is the register A, JMP is an instruction's value, "a$b" is AB.
      {{"-lx", "-DA$=5", "--mac", "-oy"}, "L:x | F:Illegal -D Symbol Name 'A$' | O:y"},
      {{"--mac", "-Da$b=2", "-lx", "-DJMP", "-Dx"}, "L:x | F:Illegal -D Symbol Name 'JMP'"},
      {{"-DJMP", "-DA$", "-DDSUB"}, ""},
      {{"--mac", "-DDSUB", "-u", "p.asm"}, "F:Illegal -D Symbol Name 'DSUB' | S:p.asm"},
  };
  for (const Row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(plan_of(read_args(r.args)), r.plan);
  }
}

TEST(Options, ValuesAndFlags) {
  CommandLine cl = read_args({"-e", "-u", "--mac", "-Iinc", "-i", "lib", "--include-dir=x/", "-DX",
                              "-d", "Y=0FFFFH", "--define=Z=101B", "--fill=0"});
  EXPECT_TRUE(cl.opts.errors);
  EXPECT_TRUE(cl.opts.undocumented);
  EXPECT_TRUE(cl.opts.mac);
  EXPECT_EQ(cl.opts.include_dirs, (std::vector<std::string>{"inc", "lib", "x/"}));
  ASSERT_EQ(cl.opts.defines.size(), 3u);
  EXPECT_EQ(cl.opts.defines[0].name, "X");
  EXPECT_EQ(cl.opts.defines[0].value, 1);
  EXPECT_EQ(cl.opts.defines[1].name, "Y");
  EXPECT_EQ(cl.opts.defines[1].value, 0xFFFF);
  EXPECT_EQ(cl.opts.defines[2].value, 5);
  EXPECT_EQ(cl.opts.fill, 0u);
  EXPECT_EQ(read_args({}).opts.fill, 0xFFu);
}

TEST(Options, HelpAndVersionStopTheLine) {
  CommandLine h = read_args({"-x", "--help", "-y", "--version"});
  EXPECT_TRUE(h.help);
  EXPECT_FALSE(h.version);
  CommandLine v = read_args({"--version", "--help"});
  EXPECT_TRUE(v.version);
  EXPECT_FALSE(v.help);
  EXPECT_FALSE(read_args({"-l", "--help", "p.asm"}).help);  // a file name here
}

TEST(Options, NumbersInTheAssemblersSyntax) {
  struct Row {
    const char* text;
    bool ok;
    unsigned value;
  } rows[] = {
      {"0", true, 0},       {"12", true, 12},    {"12D", true, 12}, {"0FFFFH", true, 0xFFFF},
      {"0ffh", true, 0xFF}, {"101B", true, 5},   {"17Q", true, 15}, {"17o", true, 15},
      {"65536", true, 0},   {"10000H", true, 0}, {"", false, 0},    {"FFH", false, 0},
      {"12Z", false, 0},    {"102B", false, 0},  {"18Q", false, 0}, {"1 2", false, 0},
      {"-1", false, 0},     {"0x10", false, 0},  {"H", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    u16 v = 0;
    EXPECT_EQ(parse_number(r.text, v), r.ok);
    if (r.ok) {
      EXPECT_EQ(v, r.value);
    }
  }
}

TEST(Options, SymbolNames) {
  struct Row {
    const char* name;
    bool ok;
  } rows[] = {
      {"X", true},      {"baud_rate", true}, {"@loop", true}, {"?1", true},
      {"DEBUG2", true}, {"a", false},        {"SP", false},   {"psw", false},
      {"MOD", false},   {"high", false},     {"$", false},    {"1X", false},
      {"", false},      {"A-B", false},      {"X!", false},   {"X Y", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(valid_symbol_name(r.name), r.ok);
  }
}

TEST(Options, ManualPageAndHelpListTheSameOptions) {
  std::vector<std::string> table;
  for (const OptionRow* r = option_begin; r != option_end; r++) {
    table.push_back(option_head(*r));
    EXPECT_NE(help_text().find("\n  " + option_head(*r)), std::string::npos) << r->name;
  }
  EXPECT_EQ(test::man_page_options(std::string(MORVIK_SOURCE_DIR) + "/doc/morvik.1"), table);
}

}  // namespace
