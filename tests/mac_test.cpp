// The MAC dialect (--mac): each point against the base rule it replaces,
// as expression rows and as whole programs run in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support.h"

using namespace morvik;
using namespace morvik::test;

namespace {

// Assembles `source` as test.asm, with --mac when `mac` is set.
test::Result run(std::string_view source, const std::map<std::string, std::string>& files = {},
                 bool mac = true) {
  return assemble_with(mac ? std::vector<std::string>{"--mac"} : std::vector<std::string>{}, source,
                       files);
}

// The data bytes of a HEX file in file order, as hex digits.
std::string hex_text(const std::string& hex) {
  std::string out;
  for (int b : hex_bytes(hex)) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

struct ExprRow {
  const char* text;
  u16 mac_value;
  char mac_err;
  u16 base_value;
  char base_err;
};

}  // namespace

TEST(Mac, ExpressionsAgainstTheBase) {
  const ExprRow rows[] = {
      // Register names are their numbers; in the base they are "S".
      {"A", 7, ' ', 0, 'S'},
      {"B", 0, ' ', 0, 'S'},
      {"c", 1, ' ', 0, 'S'},
      {"D", 2, ' ', 0, 'S'},
      {"E", 3, ' ', 0, 'S'},
      {"H", 4, ' ', 0, 'S'},
      {"L", 5, ' ', 0, 'S'},
      {"M", 6, ' ', 0, 'S'},
      {"SP", 6, ' ', 0, 'S'},
      {"psw", 6, ' ', 0, 'S'},
      {"E*8+41H", 0x59, ' ', 0, 'S'},
      {"1 A", 0, 'E', 0, 'S'},  // still a value where an operator is due
      // An instruction mnemonic is its opcode with the operand fields 0.
      {"JMP", 0xC3, ' ', 0, 'U'},
      {"mov", 0x40, ' ', 0, 'U'},
      {"MVI", 0x06, ' ', 0, 'U'},
      {"LXI", 0x01, ' ', 0, 'U'},
      {"RST+7*8", 0xFF, ' ', 0, 'U'},
      {"HLT", 0x76, ' ', 0, 'U'},
      {"DB", 0, 'U', 0, 'U'},  // directives have no value
      {"MACLIB", 0, 'U', 0, 'U'},
      // Strings: the first character in the low byte; longer than two is "E".
      {"'0b'", 0x6230, ' ', 0x3062, ' '},
      {"'A'", 0x41, ' ', 0x41, ' '},
      {"''", 0, ' ', 0, ' '},
      {"'AB'+1", 0x4242, ' ', 0x4143, ' '},
      {"'ABC'", 0, 'E', 0x4142, ' '},
      {"1+'DISPLACEMENT'", 0, 'E', 0x444A, ' '},
      // A relation that holds is 0FFFFH, so NOT and AND combine relations.
      {"1=1", 0xFFFF, ' ', 1, ' '},
      {"1 NE 1", 0, ' ', 0, ' '},
      {"2 GT 1", 0xFFFF, ' ', 1, ' '},
      {"NOT (1=1)", 0, ' ', 0xFFFE, ' '},
      {"3<4 AND 5", 5, ' ', 1, ' '},
      // Names in any case, "$" inside a name or a number ignored.
      {"spi$ctl", 0x10, ' ', 0, 'U'},
      {"SpiCtl+1", 0x11, ' ', 0, 'U'},
      {"SPICTL$", 0x10, ' ', 0, 'U'},
      {"1111$0000B", 0xF0, ' ', 0, 'D'},
      {"0FF$FFH", 0xFFFF, ' ', 0, 'D'},
      {"$+1", 0x101, ' ', 0x101, ' '},
      {"$SPICTL", 0, 'U', 0, 'U'},  // a word that starts with "$" keeps it
  };
  for (const ExprRow& r : rows) {
    for (bool mac : {true, false}) {
      SCOPED_TRACE(std::string(mac ? "--mac: " : "base: ") + r.text);
      Statement st(r.text);
      st.as.opts.mac = mac;
      st.as.pc = 0x100;
      st.define(mac ? "SPICTL" : "spi$ctl_", 0x10);
      EXPECT_EQ(st.as.expr(), mac ? r.mac_value : r.base_value);
      EXPECT_EQ(st.as.errcode, mac ? r.mac_err : r.base_err);
    }
  }
}

TEST(Mac, WordsAreUpperCaseWithoutInnerDollars) {
  const std::pair<const char*, const char*> rows[] = {
      {"spi$ctl", "SPICTL"}, {"a$b$", "AB"},       {"$", "$"},      {"$$", "$$"},
      {"$x$y", "$x$y"},      {"??0001", "??0001"}, {"1$0h", "10H"}, {"", ""},
  };
  for (auto [in, out] : rows) {
    std::string s = in;
    mac_word(s);
    EXPECT_EQ(s, out) << in;
  }
}

TEST(Mac, ProgramsAgainstTheBase) {
  struct Row {
    const char* what;
    const char* source;
    std::map<std::string, std::string> files;
    const char* mac_bytes;
    const char* mac_letters;
    const char* base_bytes;
    const char* base_letters;
  };
  const Row rows[] = {
      {"a colon ends a label",
       "NEXT:MOV A,B\n\tJMP NEXT\n\tEND\n",
       {},
       "78C30000",
       "",
       "000000C30000",
       "OU"},
      {"a star comment line", "* 'open ! DB 1\n\tNOP\n\tEND\n", {}, "00", "", "00000000", "L"},
      {"a star after a separator", "\tNOP !* DB 1\n\tEND\n", {}, "00", "", "0001", "L"},
      {"a star inside a false IF",
       "\tIF 0\n* 'x\n\tENDIF\n\tNOP\n\tEND\n",
       {},
       "00",
       "",
       "00",
       "L"},
      {"names in any case",
       "Loop:\tNOP\n\tJMP loop\n\tJMP LO$OP\n\tEND\n",
       {},
       "00C30000C30000",
       "",
       "00C30000C30000",
       "UU"},
      {"one name however it is written",
       "x\tEQU 1\nX\tEQU 2\n\tDB x\n\tEND\n",
       {},
       "01",
       "M",
       "01",
       ""},
      {"a mnemonic is no label", "MOV\tEQU 1\n\tDB MOV\n\tEND\n", {}, "40", "L", "01", ""},
      {"MVI A,JMP, registers in DB, a string in DW",
       "\tMVI A,JMP\n\tDB A,M\n\tDW '0b'\n\tEND\n",
       {},
       "3EC307063062",
       "",
       "3E0000006230",
       "US"},
      {"a long string does not move $",
       "\tDS 'RANGE ERROR'\nX:\tDB X\n\tEND\n",
       {},
       "00",
       "E",
       "00",
       "V"},
      {"IF and SET take a forward label's value in pass 2",
       "\tIF FWD < 5\n\tDB 1\n\tENDIF\nV\tSET FWD\n\tDB V\nFWD:\tNOP\n\tEND\n",
       {},
       "010200",
       "",
       "010000",
       "PP"},
      {"a label on END", "\tNOP\nFIN:\tEND\n\tDB FIN\n", {}, "00", "", "00", ""},
      // Ctrl-Z ends the file it is in, wherever it stands.
      {"Ctrl-Z at a line start",
       "\tINCL 'a.inc'\n\tHLT\n\tEND\n",
       {{"a.inc", "\tNOP\n\x1a\x1a\tRET\n"}},
       "0076",
       "",
       "00C976",
       ""},
      {"Ctrl-Z in a comment",
       "\tINCL 'a.inc'\n\tHLT\n\tEND\n",
       {{"a.inc", "\tNOP ; note\x1a\tRET\n\tRET\n"}},
       "0076",
       "",
       "00C976",
       ""},
      {"Ctrl-Z in a string",
       "\tINCL 'a.inc'\n\tHLT\n\tEND\n",
       {{"a.inc", "\tDB 'A\x1a'\n\tRET\n"}},
       "4176",
       "\"",
       "41C976",
       ""},
      {"Ctrl-Z in the main file", "\tNOP\n\x1a\tEND\n\tHLT\n", {}, "00", "", "00", ""},
      // MACLIB NAME includes NAME.LIB, its name in any case.
      {"MACLIB",
       "\tMACLIB z80\n\tDB ZZ\n\tEND\n",
       {{"Z80.LIB", "ZZ\tEQU 1\n"}},
       "01",
       "",
       "00000000",
       "OU"},
      {"MACLIB prefers the exact name",
       "\tMACLIB a\n\tMACLIB b\n\tDB V,W\n\tEND\n",
       {{"A.LIB", "V\tEQU 1\n"}, {"a.LIB", "V\tEQU 3\n"}, {"b.lib", "W\tEQU 4\n"}},
       "0304",
       "",
       "0000000000000000",
       "OOU"},
      {"MACLIB nests",
       "\tMACLIB outer\n\tDB O\n\tEND\n",
       {{"OUTER.LIB", "\tMACLIB Inner\nO\tEQU I+1\n"}, {"inner.lib", "I\tEQU 5\n"}},
       "06",
       "",
       "00000000",
       "OU"},
      {"MACLIB of a missing library",
       "\tMACLIB none\n\tNOP\n\tEND\n",
       {},
       "00",
       "V",
       "00000000",
       "O"},
      {"MACLIB without a name", "\tMACLIB\n\tNOP\n\tEND\n", {}, "00", "S", "00000000", "O"},
      // Macros: names and parameters in any case, a label on ENDM, the label
      // field's colon and "*" lines inside bodies, libraries of macros.
      {"macro names in any case",
       "Emit\tMACRO X\n\tDB X\n\tENDM\n\temit 1\n\tEMIT 2\n\tEND\n",
       {},
       "0102",
       "",
       "000000000000",
       "OO"},
      {"parameters in any case",
       "EMIT\tMACRO Val$ue\n\tDB value,VAL$UE\n\tENDM\n\tEMIT 7\n\tEND\n",
       {},
       "0707",
       "",
       "0000",
       "U"},
      {"a label on ENDM, fresh with LOCAL",
       "SKIP\tMACRO\n\tLOCAL OVER\n\tJMP OVER\n\tNOP\nOVER:\tENDM\n\tSKIP\n\tSKIP\n\tEND\n",
       {},
       "C3040000C3080000",
       "",
       "C3000000C3000000",
       "UU"},
      {"a label on the ENDM of REPT",
       "\tREPT 2\n\tNOP\nLBL:\tENDM\n\tDW LBL\n\tEND\n",
       {},
       "00000100",
       "M",
       "00000000",
       "U"},
      {"a colon label in a body",
       "DEC\tMACRO R\n\tLOCAL AGAIN\nAGAIN:DCR R\n\tJNZ AGAIN\n\tENDM\n\tDEC B\n\tEND\n",
       {},
       "05C20000",
       "",
       "000000C20000",
       "OU"},
      {"a star line in a body",
       "M1\tMACRO\n*\tENDM in a comment\n\tNOP\n\tENDM\n\tM1\n\tEND\n",
       {},
       "00",
       "",
       "00",
       "I"},
      {"MACLIB of a library of macros",
       "\tMACLIB lib\n\temit 5\n\tEND\n",
       {{"LIB.LIB", "Emit\tMACRO X\r\n\tDB X\r\n\tENDM\r\n\x1a\x1a"}},
       "05",
       "",
       "000000000000",
       "OO"},
      // A parameter stands for text: any name can be one, in every dialect.
      {"register names as parameters",
       "gcd\tmacro\tm,n\n\tmov\ta,m\n\tdb\tn\n\tendm\n\tgcd\tb,6\n\tEND\n",
       {},
       "7806",
       "",
       "7806",
       ""},
      // In DB and DW "$" is the address of the item.
      {"$ in a DB or DW list",
       "\tORG 100H\n\tDB 28H,X-$-1\n\tDW $,$\nX:\tEND\n",
       {},
       "280402010401",
       "",
       "280502010201",
       ""},
      // A directive that MAC lacks names a macro from its definition on.
      {"PRINT, LIST and INCL as macro names",
       "\tPRINT 'before'\nPRINT\tMACRO ?S,LEN\n\tDB LEN\n\tENDM\n\tPRINT 'A',5\n"
       "LIST:\tMACRO\n\tNOP\n\tENDM\n\tLIST\nINCL\tMACRO F\n\tDB F\n\tENDM\n\tINCL 7\n\tEND\n",
       {},
       "050007",
       "",
       "",
       "LTLSLS"},
      {"a directive MAC lacks is a label in the first column",
       "PRINT\tMVI A,1\n\tJMP PRINT\n\tPRINT 'x'\n\tEND\n",
       {},
       "3E01C30000",
       "",
       "3E01C30000",
       ""},
      {"a directive MAC has names no macro",
       "DB\tMACRO\n\tENDM\n\tDB 1\n\tEND\n",
       {},
       "01",
       "L",
       "01",
       "L"},
      // In a branch not taken only the nesting of IF, ELSE and ENDIF counts.
      {"IF in a false branch",
       "\tIF 0\n\tIF TC=H\n\tENDIF\n\tFOO\n\tENDIF\n\tDB 1\n\tEND\n",
       {},
       "01",
       "",
       "01",
       "UO"},
      // A doubled quote inside a string is one quote.
      {"a doubled apostrophe",
       "\tDB 'Can''t',0\n\tDB ''''\n\tMVI A,''''\n\tEND\n",
       {},
       "43616E277400273E27",
       "",
       "0000003E00",
       "EEE"},
      {"a doubled apostrophe in IRPC, one character",
       "N\tSET 0\n\tIRPC C,'a''b'\nN\tSET N+1\n\tENDM\n\tDB N\n\tEND\n",
       {},
       "03",
       "",
       "04",
       ""},
      // END is optional, and "end:" is a label.
      {"no END", "\tNOP\n", {}, "00", "", "00", "*"},
      {"end: at the end", "\tNOP\nend:\n", {}, "00", "", "00", "*"},
      // The first word is the operation unless a colon follows it or it is
      // none, in any column.
      {"operations in the first column, labels after blanks",
       "dw 1\ntitle 'x'\n LBL: DB LBL\n  FOO DB FOO\nMX\tMACRO\n\tNOP\nENDM\n\tMX\n\tEND\n",
       {},
       "0100020300",
       "",
       "000000000000000000000000",
       "SSOOI"},
      // A register operand is read by its value: PUSH A is PUSH PSW.
      {"PUSH A and POP A", "\tPUSH A\n\tPOP a\n\tEND\n", {}, "F5F1", "", "C5C1", "RR"},
      // Any register operand is read by its value: an expression naming a
      // register's number (B 0 ... A 7; pairs B 0, D 2, H 4, SP or PSW 6).
      {"register operands by value",
       "R\tEQU 1\n\tMOV A,R\n\tMOV 7,0\n\tPUSH 2\n\tDAD 6\n\tMOV A,8\n\tLDAX 4\n\tEND\n",
       {},
       "7978D539780A",
       "RR",
       "7840C509780A",
       "SSSSSS"},
      // "$" lines are listing controls.
      {"$ lines",
       "$-MACRO\n$*MACRO -PRINT\n\tNOP\n$+PRINT\n\tEND\n",
       {},
       "00",
       "",
       "00000000000000000000",
       "SSS"},
      {"MACLIB is a name without --mac",
       "MACLIB\tEQU 3\n\tDB MACLIB\n\tEND\n",
       {},
       "03",
       "",
       "03",
       ""},
  };
  for (const Row& r : rows) {
    for (bool mac : {true, false}) {
      SCOPED_TRACE(std::string(mac ? "--mac: " : "base: ") + r.what);
      test::Result res = run(r.source, r.files, mac);
      EXPECT_EQ(hex_text(res.hex), mac ? r.mac_bytes : r.base_bytes);
      EXPECT_EQ(error_letters(res), mac ? r.mac_letters : r.base_letters) << res.lst;
    }
  }
}

TEST(Mac, OptionsMeetTheDialect) {
  // -D names are matched in any case too.
  MemoryFiles fs;
  fs.files["test.asm"] = "\tDB BAUD$RATE,baudrate\n\tEND\n";
  Console con;
  std::string out;
  con.capture = &out;
  EXPECT_EQ(run_main({"--mac", "-Dbaud$rate=3", "-o", "test.hex", "test.asm"}, fs, con), 0) << out;
  EXPECT_EQ(hex_text(fs.files["test.hex"]), "0303");
  // The command line holds them as the dialect reads them, wherever --mac stands.
  CommandLine cl = read_args({"-Dspi$ctl=1", "--mac", "-D$x"});
  ASSERT_EQ(cl.opts.defines.size(), 2u);
  EXPECT_EQ(cl.opts.defines[0].name, "SPICTL");
  EXPECT_EQ(cl.opts.defines[1].name, "$x");
  // MACLIB searches the -I folders and the including file's folder, by the
  // name in any case in each.
  test::Result r = run("\tMACLIB z80\n\tDB ZZ\n\tEND\n", {{"lib/Z80.Lib", "ZZ\tEQU 1\n"}});
  EXPECT_EQ(error_letters(r), "VU");
  MemoryFiles fs2;
  fs2.files = {{"test.asm", "\tMACLIB z80\n\tDB ZZ,YY\n\tEND\n"},
               {"lib/Z80.Lib", "ZZ\tEQU 1\n\tMACLIB inner\n"},
               {"lib/INNER.lib", "YY\tEQU 2\n"}};
  EXPECT_EQ(run_main({"--mac", "-I", "lib", "-o", "test.hex", "test.asm"}, fs2, con), 0) << out;
  EXPECT_EQ(hex_text(fs2.files["test.hex"]), "0102");
}

// The CP/M program of mac_program, built on a macro library with --mac, and
// the same program expanded by hand in the base dialect give one HEX file
// (by hand, a DB's "$" is the statement's address, so the offset says -$-2
// where the library's DB says -$-1).
TEST(Mac, ProgramEqualsItsExpansionByHand) {
  auto read = [](const std::string& name) {
    return read_file(std::string(MORVIK_SOURCE_DIR) + "/tests/golden/" + name +
                     "/expected/test.hex");
  };
  std::string hex = read("mac_program");
  EXPECT_GT(hex.size(), 100u);
  EXPECT_EQ(hex, read("mac_program_by_hand"));
}

TEST(Mac, LibraryThatIncludesItselfStopsAtTheLimit) {
  test::Result r = run("\tMACLIB self\n\tEND\n", {{"SELF.LIB", "\tMACLIB SELF\n"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Fatal Error -- File Stack Overflow"), std::string::npos) << r.out;
}

TEST(Mac, LibraryNamesOnDiskInAnyCase) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("morvik-mac-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub" / "Z80.LIB");  // a folder is never the match
  for (const char* name : {"sub/z80.Lib", "sub/Z80.lib", "sub/EXACT.LIB", "sub/exact.lib"})
    std::ofstream(dir / name) << "x";
  DiskFiles disk;
  std::string d = dir.string();
  EXPECT_EQ(disk.find_nocase(d, "sub/z80.lib"), d + "/sub/Z80.lib");  // first in byte order
  EXPECT_EQ(disk.find_nocase(d, "sub/exact.lib"), d + "/sub/exact.lib");
  EXPECT_EQ(disk.find_nocase(d, "sub/Exact.LIB"), d + "/sub/EXACT.LIB");
  EXPECT_EQ(disk.find_nocase(d, "sub/none.lib"), "");
  EXPECT_EQ(disk.find_nocase(d, "nowhere/z80.lib"), "");
  EXPECT_EQ(disk.find_nocase(d + "/sub", "z80.LIB"), d + "/sub/Z80.lib");
  fs::remove_all(dir);
}

// "$" lines set how expansions are listed (+MACRO all their lines, *MACRO
// those with bytes, -MACRO none) and switch the listing (+PRINT, -PRINT);
// the code is the same whatever they say.
TEST(Mac, DollarLinesControlTheListing) {
  const char* source =
      "MX\tMACRO\n\tNOP\nX\tSET\t1\n\tENDM\n\tMX\n$-MACRO\n\tMX\n$*MACRO\n\tMX\n"
      "$+MACRO\n\tMX\n$-PRINT\n\tHLT\n$+PRINT\n\tEND\n";
  test::Result r = run(source);
  EXPECT_EQ(hex_text(r.hex), "0000000076");
  std::string expansions;  // the text of each expansion line listed
  std::size_t at = 0;
  for (std::size_t nl; (nl = r.lst.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = r.lst.substr(at, nl - at);
    if (line.size() > 24 && line[23] == '+') expansions += line.substr(24) + "|";
  }
  EXPECT_EQ(expansions, "\tNOP|X\tSET\t1|\tNOP|\tNOP|X\tSET\t1|");
  EXPECT_EQ(r.lst.find("HLT"), std::string::npos) << r.lst;
  EXPECT_NE(r.lst.find("$+PRINT"), std::string::npos) << r.lst;
}

// TST8080, a CP/M program of ../shared/cpu-tests, assembles unedited with
// --mac (and without) to its .COM file, byte for byte with --fill=0
// --pad=128.
TEST(Mac, Tst8080AssemblesToItsComFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(MORVIK_SOURCE_DIR) / ".." / "shared" / "cpu-tests";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir.string();
  std::string src = read_file((dir / "TST8080.ASM").string());
  std::string com = read_file((dir / "TST8080.COM").string());
  ASSERT_FALSE(src.empty());
  ASSERT_FALSE(com.empty());
  for (bool mac : {true, false}) {
    SCOPED_TRACE(mac ? "--mac" : "base");
    MemoryFiles files;
    files.files["test.asm"] = src;
    Console con;
    std::string out;
    con.capture = &out;
    std::vector<std::string> args = {"--fill=0", "--pad=128", "-b", "test.com", "test.asm"};
    if (mac) args.insert(args.begin(), "--mac");
    EXPECT_EQ(run_main(args, files, con), 0) << out;
    EXPECT_TRUE(files.files["test.com"] == com);
  }
}
