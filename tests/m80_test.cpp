// The M80 dialect (--m80): each point against the base rule, as whole
// programs run in memory, and the published 8080 CPU tests, written for M80,
// assembled unedited to the bytes of their .COM files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support.h"

using namespace morvik;
using namespace morvik::test;

namespace {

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

}  // namespace

TEST(M80, ProgramsAgainstTheBase) {
  struct Row {
    const char* what;
    const char* source;
    const char* m80_bytes;
    const char* m80_letters;
    const char* base_bytes;
    const char* base_letters;
  } rows[] = {
      {".8080 and ASEG ask for absolute 8080 code", "\t.8080\n\taseg\n\tNOP\n\tEND\n", "00", "",
       "00000000000000", "OO"},
      {"NAME and TITLE", "\tname\t('TST')\n\ttitle\t'A test'\n\tNOP\n\tEND\n", "00", "", "00000000",
       "O"},
      {"the words of relocatable code are refused",
       "\tcseg\n\tDSEG\n\tpublic\tX\n\textrn\tY\n\t.z80\n\tNOP\nX:\tEND\n", "00", "OOOOO",
       "00000000000000000000000000000000", "OOOOO"},
      {"DEFL is SET", "v\tdefl\t1\nv\tdefl\tv+1\n\tdb\tv\n\tEND\n", "02", "", "00000000000000",
       "OO"},
      {"DS n,fill holds the fill byte", "\tDS\t3,0AAH\n\tDS\t2\n\tDS\t1,'.'\nX:\tDB\tX\n\tEND\n",
       "AAAAAA2E06", "", "06", "TT"},
      {"a fill above a byte", "\tDS\t2,100H\n\tEND\n", "0000", "V", "", "T"},
      {"names in any case", "okMsg:\tDB\tOKMSG,okmsg\n\tEND\n", "0000", "", "0000", "U"},
      {"label:opcode with no blank, labels spelled like mnemonics",
       "initcrc:push\tpsw\ndaa:\tDB\tDAA\nlda:\tDW\tlda,INITCRC\n\tEND\n", "F50102000000", "",
       "0000000004000000", "OUU"},
      {"parameters named like registers",
       "tstr\tmacro\tinsn,sp,m\n\tdb\tinsn\n\tdw\tsp\n\tmov\ta,m\n\tendm\n\ttstr\t1,2,b\n\tEND\n",
       "01020078", "", "01020078", ""},
      {"true is 0FFFFH", "\tDW\t1=1,NOT (1=2)\n\tEND\n", "FFFFFFFF", "", "0100FFFF", ""},
      {"DEFB, DEFW, DEFS and DEFM", "\tDEFB\t1\n\tDEFW\t2\n\tDEFS\t1,3\n\tDEFM\t'ab'\n\tEND\n",
       "010200036162", "", "000000000000000000000000", "OOOO"},
      {"LABEL:: is a label", "X::\tDB\tX\n\tEND\n", "00", "", "00", "U"},
      {"IFE, IFF, IFT, IFDEF, IFNDEF, IFB, IFNB",
       "\tIFE 0\n\tDB 1\n\tENDIF\n\tIFF 1\n\tDB 2\n\tENDIF\n\tIFT 1\n\tDB 3\n\tENDIF\n"
       "\tIFDEF X\n\tDB 4\n\tENDIF\nX:\n\tIFDEF X\n\tDB 5\n\tENDIF\n\tIFNDEF Y\n\tDB 6\n\tENDIF\n"
       "\tIFB <>\n\tDB 7\n\tENDIF\n\tIFB < a >\n\tDB 8\n\tENDIF\n\tIFNB <a>\n\tDB 9\n\tENDIF\n"
       "\tIF 0\n\tIFDEF\n\tIFE UNDEF\n\tENDIF\n\tENDIF\n\tENDIF\n\tEND\n",
       "010305060709", "",
       "000000010000000200000003000000040000000500000006000000070000000800000009",
       "OIOIOIOIOIOIOIOIOIOOII"},
      {"IFIDN and IFDIF compare the text of two arguments",
       "T\tMACRO\tX,Y\n\tIFIDN\t<X>,<Y>\n\tDB\t1\n\tENDIF\n\tIFDIF\t<X>,<a>\n\tDB\t2\n\tENDIF\n"
       "\tENDM\n\tT\tab,ab\n\tT\ta,A\n\tT\t<1,2>,<1,2>\n\tEND\n",
       "01020102", "", "000000010000000200000001000000020000000100000002", "OIOIOIOIOIOI"},
      {".COMMENT up to its delimiter",
       "\t.comment *\nnot read\n DB 9\n end * NOP\n\tDB 1\n\t.COMMENT /on one line/\n\tDB "
       "2\n\tEND\n",
       "0102", "", "00000000000009", "OLU"},
      {"listing controls and SUBTTL",
       "\t.xlist\n\t.list\n\t.lall\n\t.sall\n\t.xall\n\tsubttl x\n\tEND\n", "", "",
       "000000000000000000000000000000000000", "OOOOOO"},
      {"a branch not taken is not read",
       "\tIF\t0\n\terror\t'missing parameter'\n\tIF\tUNDEF\n\tENDIF\n\tELSE\n\tDB\t1\n"
       "\tENDIF\n\tEND\n",
       "01", "", "01", "OU"},
  };
  for (const Row& r : rows) {
    for (bool m80 : {true, false}) {
      SCOPED_TRACE(std::string(m80 ? "--m80: " : "base: ") + r.what);
      test::Result res = assemble_with(
          m80 ? std::vector<std::string>{"--m80"} : std::vector<std::string>{}, r.source);
      EXPECT_EQ(hex_text(res.hex), m80 ? r.m80_bytes : r.base_bytes);
      EXPECT_EQ(error_letters(res), m80 ? r.m80_letters : r.base_letters) << res.lst;
    }
  }
}

TEST(M80, ExcludesMacAndReadsDefinesInUpperCase) {
  MemoryFiles fs;
  fs.files["test.asm"] = "\tDB BAUD,baud\n\tEND\n";
  Console con;
  std::string out;
  con.capture = &out;
  EXPECT_EQ(run_main({"--m80", "-Dbaud=3", "-o", "test.hex", "test.asm"}, fs, con), 0) << out;
  EXPECT_EQ(hex_text(fs.files["test.hex"]), "0303");
  out.clear();
  EXPECT_EQ(run_main({"-o", "x.hex", "--mac", "--m80", "test.asm"}, fs, con), 255);
  EXPECT_NE(out.find("Fatal Error -- Options --mac and --m80 Exclude Each Other"),
            std::string::npos)
      << out;
  EXPECT_EQ(fs.files.count("x.hex"), 0u);
}

// The CPU tests of ../shared/cpu-tests were written for M80. Assembled
// unedited with --m80 they give the bytes of their .COM files: 8080PRE whole
// with --fill=0 --pad=128 (its last record is the room of a final DS), and
// 8080EXM over every byte the source emits (the rest of its last record
// repeats the record before, the linker's buffer as it was).
TEST(M80, CpuTestsAssembleToTheirComFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(MORVIK_SOURCE_DIR) / ".." / "shared" / "cpu-tests";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir.string();
  struct Case {
    const char* name;
    bool whole;
  } cases[] = {{"8080PRE", true}, {"8080EXM", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = read_file((dir / (std::string(c.name) + ".MAC")).string());
    std::string com = read_file((dir / (std::string(c.name) + ".COM")).string());
    ASSERT_FALSE(src.empty());
    ASSERT_FALSE(com.empty());
    MemoryFiles files;
    files.files["test.asm"] = src;
    Console con;
    std::string out;
    con.capture = &out;
    int status =
        run_main({"--m80", "--fill=0", "--pad=128", "-b", "test.com", "test.asm"}, files, con);
    EXPECT_EQ(status, 0) << out;
    const std::string& bin = files.files["test.com"];
    EXPECT_EQ(bin.size(), com.size());
    if (c.whole) {
      EXPECT_TRUE(bin == com);
    } else {
      std::size_t n = 0;  // the bytes the source emits: -b without --pad
      MemoryFiles plain;
      plain.files["test.asm"] = src;
      run_main({"--m80", "--fill=0", "-b", "test.com", "test.asm"}, plain, con);
      n = plain.files["test.com"].size();
      EXPECT_GT(n, com.size() - 128);
      EXPECT_TRUE(bin.compare(0, n, com, 0, n) == 0);
    }
  }
}

// --pad runs the binary image over a final DS, then to a whole record from
// its first byte, with the fill byte; an image without bytes stays empty.
TEST(M80, PadRunsTheImageToAWholeRecord) {
  struct Row {
    const char* source;
    const char* pad;
    std::string image;
  } rows[] = {
      {"\tORG 100H\n\tDB 1\n\tDS 2\n\tEND\n", "--pad=4", std::string("\x01\0\0\0", 4)},
      {"\tORG 100H\n\tDB 1\n\tDS 2\n\tEND\n", "--pad=1", std::string("\x01\0\0", 3)},
      {"\tORG 100H\n\tDB 1,2\n\tEND\n", "--pad=4", std::string("\x01\x02\0\0", 4)},
      {"\tORG 100H\n\tDS 2\n\tORG 100H\n\tDB 1\n\tEND\n", "--pad=1", std::string("\x01\0", 2)},
      {"\tORG 100H\n\tDS 2\n\tEND\n", "--pad=4", ""},
      {"\tORG 0FFFEH\n\tDB 1\n\tDS 5\n\tEND\n", "--pad=4", std::string("\x01\0\0\0", 4)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pad) + " " + r.source);
    MemoryFiles files;
    files.files["test.asm"] = r.source;
    Console con;
    std::string out;
    con.capture = &out;
    EXPECT_EQ(run_main({"--fill=0", r.pad, "-b", "test.bin", "test.asm"}, files, con), 0) << out;
    EXPECT_EQ(files.files["test.bin"], r.image);
  }
}

// .PRINTX prints in each pass that assembles it, so IF1 and IF2 pick one;
// INCLUDE finds NAME.MAC in any letter case; .XLIST and .SALL hide lines.
TEST(M80, PrintxIncludeAndTheListing) {
  MemoryFiles fs;
  fs.files["test.asm"] =
      "\tIF1\n\t.PRINTX /pass one/\n\tENDIF\n\t.printx *both*\n\tINCLUDE defs\n\tDB X\n"
      "MX\tMACRO\n\tNOP\n\tENDM\n\t.SALL\n\tMX\n\t.XLIST\n\tHLT\n\t.LIST\n\tEND\n";
  fs.files["DEFS.MAC"] = "X\tEQU\t5\n";
  Console con;
  std::string out;
  con.capture = &out;
  EXPECT_EQ(run_main({"--m80", "-l", "test.lst", "-o", "test.hex", "test.asm"}, fs, con), 0) << out;
  EXPECT_NE(out.find("\npass one\nboth\nboth\nNo Errors\n"), std::string::npos) << out;
  EXPECT_EQ(hex_text(fs.files["test.hex"]), "050076");
  const std::string& lst = fs.files["test.lst"];
  EXPECT_EQ(lst.find("+\tNOP"), std::string::npos) << lst;
  EXPECT_EQ(lst.find("HLT"), std::string::npos) << lst;
  EXPECT_NE(lst.find("X\tEQU\t5"), std::string::npos) << lst;
}
