// The statement assembler: label and opcode fields, their error letters, the
// bytes a statement keeps, and how skipped statements end.
#include <gtest/gtest.h>

#include "support.h"

using namespace morvik::test;

namespace {
struct Row {
  const char* source;   // a whole program
  const char* letters;  // error letters of the listing, in order
  std::vector<int> bytes;
};

const Row kRows[] = {
    // labels
    {"LOOP:\tNOP\nLOOP2\tNOP\n\tJMP LOOP2\n\tEND\n", "", {0x00, 0x00, 0xC3, 0x01, 0x00}},
    {" X\tEQU 1\n\tEND\n", "O", {0, 0, 0}},  // no label after a blank: X is the opcode
    {"A:\tNOP\na\tNOP\nSP:\tNOP\nON:\tNOP\n\tEND\n", "LLLL", {0, 0, 0, 0}},
    {"1X:\tNOP\n\tEND\n", "L", {0}},
    {"LOOP::\tNOP\n\tJMP LOOP:\n\tJMP LOOP\n\tEND\n", "U", {0, 0xC3, 0, 0, 0xC3, 0, 0}},
    {"X:\tNOP\nX:\tNOP\n\tEND\n", "M", {0, 0}},
    {"X:\tORG 0\nX:\tNOP\n\tEND\n", "", {0}},  // twice at the same address
    {"X\tEQU 5\nX:\tNOP\n\tEND\n", "M", {0}},
    // definitions: pass 1 keeps the first unless both are SET; pass 2 checks
    {"X\tSET 1\nX\tEQU 2\n\tDB X\n\tEND\n", "M", {1}},
    {"X\tEQU 1\nX\tSET 2\n\tDB X\n\tEND\n", "M", {1}},
    {"LBL:\tNOP\nLBL\tSET 3\n\tDB LBL\n\tEND\n", "M", {0, 0}},
    {"X\tSET 1\n\tDB X\nX\tSET 2\n\tDB X\n\tEND\n", "", {1, 2}},
    {"\tDB X\nX\tSET 4\n\tEND\n", "", {4}},
    {"X\tEQU X+1\n\tDB X\n\tEND\n", "M", {1}},  // confirmed before its operand is read
    {"X\tSET X+1\n\tDB X\n\tEND\n", "P", {1}},  // pending while its operand is read
    // opcode field
    {"\tFOO A,B\n\tEND\n", "O", {0, 0, 0}},
    {"X:\t12\n\tJMP X\n\tEND\n", "S", {0, 0, 0, 0xC3, 0, 0}},
    {"\tNOP A\n\tNOP ; note\n\tNOP ! NOP\n\tEND\n", "T", {0, 0, 0, 0}},
    // bytes the reader passes over, inside and after words, before the end of
    // a statement and after its operands: only the X is text left over
    {"L\x01"
     "AB:\tNOP\x01\t\x7f;c\n\tNOP\tX\x01\n\tJMP\tL\x01"
     "AB\x01!\tJMP LAB\n\tDB\t1,2\x01\x02!\tDB 3\n\tMVI\tA,\x01\x7f 5 \x01\n"
     "\tNOP\t\x01!NOP\x01\x80;\n\tEND\x01\n",
     "T",
     {0, 0, 0xC3, 0, 0, 0xC3, 0, 0, 1, 2, 3, 0x3E, 5, 0}},
    {"X:\tIF 1\n\tENDIF\n\tDW X\n\tEND\n", "LU", {0, 0}},
    // skipped statements: no bytes, no labels, but "O" still shows
    {"\tIF 0\nX:\tNOP\n\tFOO\n\tENDIF\n\tDW X\n\tEND\n", "OU", {0, 0}},
    // a skipped statement ends where an assembled one would
    {"\tIF 0\n\tDB 'Done!',13,10\n\tENDIF\n\tNOP\n\tEND\n", "", {0}},
    {"\tIF 0\n\tDB ';' ! ENDIF\n\tNOP\n\tEND\n", "", {0}},
    {"\tIF 1\n\tDB 'Done!',13,10\n\tDB ';' ! ENDIF\n\tEND\n",
     "",
     {'D', 'o', 'n', 'e', '!', 13, 10, ';'}},
};
}  // namespace

TEST(Statement, FieldsLettersAndBytes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.source);
    Result r = assemble(row.source);
    EXPECT_EQ(error_letters(r), row.letters) << r.lst;
    EXPECT_EQ(object_bytes(row.source), row.bytes);
  }
}

TEST(Statement, MissingEndIsSuppliedWithAnError) {
  Result r = assemble("\tNOP\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("1 Error(s)\n"), std::string::npos);
  const std::string tail =
      std::string("1 Error(s)\n*") + std::string(23, ' ') + "\tEND\t ;added by MORVIK\n\f\f";
  EXPECT_EQ(r.lst.substr(r.lst.size() - tail.size()), tail);
}

TEST(Statement, TextAfterEndIsNeverRead) {
  Result r = assemble("\tEND\n\tFOO\n'unclosed\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.hex, ":00000001FF\n");
}

TEST(Statement, SeparatorAsTheLastByteIsFollowedByAnEmptyStatement) {
  // The end of a file is met only by a read that goes past it.
  Result r = assemble("\tINCL 'a.inc'\n\tEND\n", {{"a.inc", "\tNOP!"}});
  EXPECT_EQ(r.status, 0);
  const std::string want = std::string(24, ' ') + "\tINCL 'a.inc'\n" +
                           "   0000   00            \tNOP!\n" + std::string(24, ' ') + "\n" +
                           "   0001                 \tEND\n";
  EXPECT_EQ(r.lst.substr(0, want.size()), want);
}

TEST(Statement, ErrorCountIsExact) {
  // 65,536 errors must not wrap to "No Errors".
  std::string src;
  for (int i = 0; i < 65536; i++) src += "\tFOO\n";
  Result r = assemble(src + "\tEND\n");
  EXPECT_NE(r.out.find("65536 Error(s)\n"), std::string::npos);
  EXPECT_EQ(r.status, 254);
}

// Both passes read a plain instruction's fields in one scan, and give way
// to the rest of the statement assembler wherever that scan cannot read
// them as it does; pass 1 counts the bytes of DB and DW without reading
// their items (a wrong count shows as a phase error of the label after
// it): both ways give the same console, standard error, files and
// diagnostics.
TEST(Statement, OneScanOfPass1GivesTheSameResults) {
  std::vector<std::string> sources = {
      "X:\tNOP\nX:\n\tJMP X\n\tEND\n",  // a label alone, then a phase error
      "X:NOP\n\tJMP\tX:NOP\n\tEND\n",   // a colon goes on in the word
      "\tNO\x01P\n\tNOP\x01\n\tNOP\x80;\n\tNOP\x01X\nLX:\tDW LX\n\tEND\n",  // bytes passed over in
                                                                            // and after words
      "\x01LBL\tNOP\nL\x02M:\tNOP\n\tDW LBL,LM\n\tEND\n",
      "ON:\tNOP\n$:\tNOP\n::\tNOP\nA::\tRET\n\tDW $\n\tEND\n",  // reserved and odd labels
      " \t NOP\n\t\tMOV A,B;x\nY: MVI A,'!'! Z:\tDB Y\n\tEND\n",
      "\tIF 0\nS:\tNOP\n\tENDIF\n\tDW S\n\tEND\n",  // skipped
      "\tDSUB\nD:\tRSTV\n\tDW D\n\tEND\n",          // undocumented, without and with -u
      "M\tMACRO P\nP:\tINR A\n\tENDM\n\tM Q1\nQ1\tEQU Q1\n\tEND\n",  // in an expansion
      "LOOP:\tnop\nloop:\tJmP LOOP\nLoop:\tCALL loop\n\tRETURNS\n\tXXXXXXXXXNOP\n\tEND\n",
      "X1\tLXI H,X2\nX2\tSHLD X1\n\tPCHL\t;\n\tEND",  // no line end at the end
      // DB and DW: quotes, ends and commas inside strings, strings alone or not
      "\tDB 'a;b,c!d',0,'',\"x'y\"\nE1:\tDW E1\n\tEND\n",
      "\tDB 'AB'+1, 'CD' , 'EF'\t,\x01'E'\x02\nE2:\tDW E2\n\tEND\n",
      "\tDB 'A\tB\x01"
      "C\x80"
      "D'\nE3:\tDW E3\n\tDB 'open\nE4:\tDW E4\n\tEND\n",
      "\tDB ,,1,\nE5:\tDB\nE6:\tDW ,\nE7:\tDW\nE8:\tDW E5,E6,E7,E8\n\tEND\n",  // empty items
      "\tDB 1+'a,b',2 ! E9:\tDW 'AB','C',E9;x,y\n\tDB 'x' 'y', 'z'\nE10:\tDW E10\n\tEND\n",
      "\tDB 1+'open\nE11:\tDW 'a\nE12:\tDW E11,E12\n\tEND\n",  // strings the line's end closes
      "M\tMACRO P\n\tDB P,'P'\n\tENDM\n\tM 'a,b'\nE13:\tDW E13\n\tEND\n",
      "\tD\x01"
      "B 'x',2\nE14:\tD\x02W 1,2\nE15:\tDW E14,E15\n\tDB 'A',\"B",  // the word broken
  };
  for (const std::string& src : sources) {
    for (const std::vector<std::string>& opts :
         {std::vector<std::string>{}, {"-u"}, {"--mac"}, {"-e"}}) {
      SCOPED_TRACE(src + (opts.empty() ? "" : " " + opts[0]));
      morvik::Result r[2];
      for (int fused = 0; fused < 2; fused++) {
        morvik::MemoryFiles fs;
        fs.fused_scan = fused;
        fs.files["test.asm"] = src;
        std::vector<std::string> args = opts;
        args.insert(args.end(), {"-l", "test.lst", "-o", "test.hex", "test.asm"});
        r[fused] = morvik::assemble(fs, args);
      }
      EXPECT_EQ(r[0].status, r[1].status);
      EXPECT_EQ(r[0].console, r[1].console);
      EXPECT_EQ(r[0].err, r[1].err);
      EXPECT_EQ(r[0].outputs, r[1].outputs);
      ASSERT_EQ(r[0].diagnostics.size(), r[1].diagnostics.size());
      for (std::size_t i = 0; i < r[0].diagnostics.size(); i++)
        EXPECT_EQ(format_diagnostic(r[0].diagnostics[i], true),
                  format_diagnostic(r[1].diagnostics[i], true));
    }
  }
}
