// -e: every error case printed with its file, line, column, message, text and
// caret, in the main file and in an included one; the include chain; fatal
// errors; the collected Diagnostic records; and the README's error table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

#include "support.h"

using namespace morvik;

namespace {

struct Outcome {
  int status = 0;
  std::string out, err, lst;
  std::vector<Diagnostic> diags;
};

Outcome run(const std::map<std::string, std::string>& files, const std::vector<std::string>& args,
            bool collect = true) {
  MemoryFiles fs;
  fs.files = files;
  morvik::Result res = morvik::assemble(fs, args, collect);
  return {res.status, std::move(res.console), std::move(res.err), fs.files["test.lst"],
          std::move(res.diagnostics)};
}

const std::vector<std::string> kArgs = {"-e", "-l", "test.lst", "-o", "test.hex", "test.asm"};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// The rows below show what -e prints without its gutter: this puts the
// gutter before each echoed statement and its caret line (the header's line
// number in five columns, then " | "; blanks and " | " on the caret line).
std::string gutter(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto header = [](const std::string& l, std::string* number) {
    static const std::regex re("^[^ \t]*:([0-9]+):[0-9]+: (error|fatal error): ");
    std::smatch m;
    if (!std::regex_search(l, m, re)) return false;
    if (number) *number = m[1];
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); i++) {
    out += lines[i] + "\n";
    std::string n;
    if (!header(lines[i], &n) || i + 2 >= lines.size()) continue;
    const std::string& next = lines[i + 1];
    if (header(next, nullptr) || next.rfind("In file included from ", 0) == 0 ||
        next.rfind("in expansion of ", 0) == 0)
      continue;
    if (n.size() < 5) n.insert(0, 5 - n.size(), ' ');
    out +=
        n + " | " + lines[i + 1] + "\n" + std::string(n.size(), ' ') + " | " + lines[i + 2] + "\n";
    i += 2;
  }
  return out;
}

enum Where { BOTH, MAIN, INCLUDED };

struct Case {
  const char* source;  // test.asm, END follows (or the included file, with no END)
  const char* want;    // standard error of the run in test.asm
  Where where = BOTH;
};

// One row per error case, and more for cases a single row does not show.
const Case kCases[] = {
    {"\tNOP\n", "test.asm:1:1: error: *: missing END at the end of the source\n", MAIN},
    {"\tEND\n", "test.asm:1:2: error: *: END in an included file is ignored\n\tEND\n\t^\n",
     INCLUDED},
    {"\tDB\t'abc\n",
     "test.asm:1:5: error: \": missing closing ' of the string\n\tDB\t'abc\n\t  \t^\n"},
    {"\tDW\t(1+2\n", "test.asm:1:9: error: (: missing ')'\n\tDW\t(1+2\n\t  \t    ^\n"},
    {"\tDW\t1)\n", "test.asm:1:6: error: (: ')' without a matching '('\n\tDW\t1)\n\t  \t ^\n"},
    {"\tMVI\tA,19O\n",
     "test.asm:1:9: error: D: bad digit '9' in number '19O'\n\tMVI\tA,19O\n\t   \t   ^\n"},
    {"\tMVI\tA,\t; count\n",  // an end of statement is shown after the last byte
     "test.asm:1:8: error: E: missing operand\n\tMVI\tA,\t; count\n\t   \t  ^\n"},
    {"\tJMP\n", "test.asm:1:5: error: E: missing operand\n\tJMP\n\t   ^\n"},
    {"\tMVI\tA,/2\n",
     "test.asm:1:8: error: E: expected an operand, found '/'\n\tMVI\tA,/2\n\t   \t  ^\n"},
    {"\tDW\t1 2\n",
     "test.asm:1:7: error: E: expected an operator, found '2'\n\tDW\t1 2\n\t  \t  ^\n"},
    {"\tDW\t1 NOT 2\n",
     "test.asm:1:7: error: E: 'NOT' is not a binary operator\n\tDW\t1 NOT 2\n\t  \t  ^\n"},
    {"\tDW\t1 SHL 16\n",
     "test.asm:1:7: error: E: shift count 16 is above 15\n\tDW\t1 SHL 16\n\t  \t  ^\n"},
    {"\tDW\t5 MOD 0\n", "test.asm:1:7: error: E: division by zero\n\tDW\t5 MOD 0\n\t  \t  ^\n"},
    {"\tELSE\n", "test.asm:1:2: error: I: ELSE without IF\n\tELSE\n\t^\n"},
    {"\tENDIF\n", "test.asm:1:2: error: I: ENDIF without IF\n\tENDIF\n\t^\n"},
    {"\tIF\t1\n", "test.asm:2:2: error: I: missing ENDIF before END (1 open)\n\tEND\n\t^\n", MAIN},
    {"1X:\tNOP\n", "test.asm:1:1: error: L: '1' cannot start a label\n1X:\tNOP\n^\n"},
    {"A:\tNOP\n",
     "test.asm:1:1: error: L: 'A' is a register or operator name and cannot be a label\n"
     "A:\tNOP\n^\n"},
    {"X:\tIF\t1\n\tENDIF\n",
     "test.asm:1:1: error: L: IF takes no label, 'X' is not defined\nX:\tIF\t1\n^\n"},
    {"\tSET\t5\n", "test.asm:1:2: error: L: SET needs a label\n\tSET\t5\n\t^\n"},
    {"X:\tNOP\nX:\tNOP\n",
     "test.asm:2:1: error: M: label 'X' was defined as 0000H, here it is 0001H\nX:\tNOP\n^\n"},
    {"X\tEQU\t1\nX\tEQU\t0AH\n",
     "test.asm:2:1: error: M: 'X' was defined as 0001H, EQU gives 000AH\nX\tEQU\t0AH\n^\n"},
    {"X\tEQU\t1\nX\tSET\t2\n",
     "test.asm:2:1: error: M: 'X' is a label or EQU symbol, SET cannot change it\nX\tSET\t2\n^\n"},
    {"\tFOO\tA,B\n", "test.asm:1:2: error: O: unknown opcode 'FOO'\n\tFOO\tA,B\n\t^\n"},
    {"\tMACLIB\tCPM\n",
     "test.asm:1:2: error: O: 'MACLIB' is a directive of the MAC dialect, accepted with --mac\n"
     "\tMACLIB\tCPM\n\t^\n"},
    // F is 0 in pass 1 and unknown in pass 2, so L and Y exist in pass 2 only
    {"F\tSET\tG\n\tIF\tF\nLBL:\tNOP\nY\tEQU\t1\n\tENDIF\nG:\n",
     "test.asm:1:7: error: P: forward reference to 'G' in SET\nF\tSET\tG\n \t   \t^\n"
     "test.asm:2:5: error: P: forward reference to 'F' in IF\n\tIF\tF\n\t  \t^\n"
     "test.asm:3:1: error: P: label 'LBL' was not defined in pass 1\nLBL:\tNOP\n^\n"
     "test.asm:4:1: error: P: 'Y' was not defined in pass 1\nY\tEQU\t1\n^\n"
     "test.asm:6:1: error: M: label 'G' was defined as 0000H, here it is 0001H\nG:\n^\n"},
    {"\tORG\tLATER\nLATER:\n",
     "test.asm:1:6: error: P: forward reference to 'LATER' in ORG\n\tORG\tLATER\n\t   \t^\n"},
    {"\tPOP\tSP\n",
     "test.asm:1:6: error: R: register 'SP' cannot be used with POP\n\tPOP\tSP\n\t   \t^\n"},
    {"\tMOV\tM,M\n",
     "test.asm:1:8: error: R: MOV M,M is not allowed (its code is HLT)\n\tMOV\tM,M\n\t   \t  ^\n"},
    {"X:\t12\n", "test.asm:1:4: error: S: '1' cannot start an opcode\nX:\t12\n  \t^\n"},
    {"\tMOV\t5,A\n",
     "test.asm:1:6: error: S: expected a register, found '5'\n\tMOV\t5,A\n\t   \t^\n"},
    {"\tPUSH\n", "test.asm:1:6: error: S: missing register operand\n\tPUSH\n\t    ^\n"},
    {"\tMOV\tA B\n",
     "test.asm:1:8: error: S: expected ',' after the first operand, found 'B'\n\tMOV\tA B\n"
     "\t   \t  ^\n"},
    {"\tMOV\tA\n", "test.asm:1:7: error: S: missing second operand\n\tMOV\tA\n\t   \t ^\n"},
    {"\tMVI\tA,b\n",
     "test.asm:1:8: error: S: register 'b' in an expression\n\tMVI\tA,b\n\t   \t  ^\n"},
    {"\tINCL\t5\n",
     "test.asm:1:7: error: S: INCL needs a file name in quotes\n\tINCL\t5\n\t    \t^\n"},
    {"\tTITLE\t5\n",
     "test.asm:1:8: error: S: TITLE needs a string in quotes\n\tTITLE\t5\n\t     \t^\n"},
    {"\tLIST\ton\n",
     "test.asm:1:7: error: S: LIST takes ON or OFF, in capitals\n\tLIST\ton\n\t    \t^\n"},
    {"\tNOP\tA\n",
     "test.asm:1:6: error: T: unexpected 'A' after the operands\n\tNOP\tA\n\t   \t^\n"},
    {"\tINR\tA,B\n",
     "test.asm:1:7: error: T: unexpected ',' after the operands\n\tINR\tA,B\n\t   \t ^\n"},
    {"\tMVI\tA,BAUD\n",
     "test.asm:1:8: error: U: undefined symbol 'BAUD'\n\tMVI\tA,BAUD\n\t   \t  ^\n"},
    {"\tMVI\tA,123H\n",
     "test.asm:1:8: error: V: value 0123H out of range for a byte\n\tMVI\tA,123H\n\t   \t  ^\n"},
    {"\tDB\t1,-257\n",
     "test.asm:1:7: error: V: value 0FEFFH out of range for a byte\n\tDB\t1,-257\n\t  \t  ^\n"},
    {"\tRST\t4+4\n", "test.asm:1:6: error: V: restart number 8 is above 7\n\tRST\t4+4\n\t   \t^\n"},
    {"\tOUT\t-1\n",
     "test.asm:1:6: error: V: port number 0FFFFH is above 0FFH\n\tOUT\t-1\n\t   \t^\n"},
    {"\tINCL\t'none.asm'\n",
     "test.asm:1:7: error: V: cannot open 'none.asm'\n\tINCL\t'none.asm'\n\t    \t^\n"},
    {"\tINCL\t\"test.lst\"\n",
     "test.asm:1:7: error: V: 'test.lst' is an output of this run\n\tINCL\t\"test.lst\"\n\t    "
     "\t^\n"},
    {"\tPAGE\t2\n", "test.asm:1:7: error: V: page length 2 is below 3\n\tPAGE\t2\n\t    \t^\n"},
    // the END that ends an open definition, not the MACRO that began it
    {"FOO\tMACRO\n\tNOP\n",
     "test.asm:3:2: error: I: 'FOO' not closed by ENDM before END\n\tEND\n\t^\n", MAIN},
    // the second statement of a line: the column counts from the line's start
    {"\tNOP ! DB 1,X\n", "test.asm:1:13: error: U: undefined symbol 'X'\n DB 1,X\n      ^\n"},
    // a carriage return is not shown; control bytes, C1 controls and bytes
    // that are not UTF-8 are escaped, four columns each; UTF-8 is kept
    {"\tMVI\tA,\x01Q\r\n",
     "test.asm:1:9: error: U: undefined symbol 'Q'\n\tMVI\tA,<01>Q\n\t   \t      ^\n"},
    {"\tDB\tFOO\x1b]0;x\x07\n",
     "test.asm:1:5: error: U: undefined symbol 'FOO]0'\n\tDB\tFOO<1b>]0;x<07>\n\t  \t^\n"},
    {"\tDB\t'\xff\xc3\xa9\xc2\x9b',Q\n",
     "test.asm:1:13: error: U: undefined symbol 'Q'\n\tDB\t'<ff>\xc3\xa9<c2><9b>',Q\n"
     "\t  \t                ^\n"},
    // only the first error of a statement is printed, as it is listed and counted
    {"\tMVI\tX,Y\n", "test.asm:1:6: error: U: undefined symbol 'X'\n\tMVI\tX,Y\n\t   \t^\n"},
};

TEST(Diagnostics, EveryCaseInTheMainFileAndInAnIncludedOne) {
  std::string letters;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    if (c.where != INCLUDED) {
      std::string src = c.source;
      if (!std::strstr(c.want, "missing END at")) src += "\tEND\n";
      Outcome r = run({{"test.asm", src}}, kArgs);
      EXPECT_EQ(r.err, gutter(c.want));
      // The console, the listing and the status are those of a run without -e.
      Outcome plain =
          run({{"test.asm", src}}, {"-l", "test.lst", "-o", "test.hex", "test.asm"}, false);
      EXPECT_EQ(plain.err, "");
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.lst, plain.lst);
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.diags.size(), static_cast<std::size_t>(r.status));
    }
    if (c.where != MAIN) {
      Outcome r = run({{"test.asm", "\tINCL\t'inc.asm'\n\tEND\n"}, {"inc.asm", c.source}}, kArgs);
      EXPECT_EQ(r.err, gutter("In file included from test.asm:1:\n" +
                              replace_all(c.want, "test.asm:", "inc.asm:")));
    }
    for (const char* p = c.want; (p = std::strstr(p, ": error: ")); p++) letters.push_back(p[9]);
  }
  for (int d = 0; d < DIAG_FIRST_CASE; d++)
    EXPECT_NE(letters.find(diag_table[d].letter), std::string::npos) << diag_table[d].letter;
}

TEST(Diagnostics, IncludeChainsShowOncePerInclusion) {
  Outcome r = run({{"test.asm", "\tINCL 'a.asm'\n\tDB X\n\tINCL 'a.asm'\n\tEND\n"},
                   {"a.asm", "\tDB Y\n\tINCL 'b.asm'\n\tDB Y\n"},
                   {"b.asm", "\tINCL 'c.asm'\n"},
                   {"c.asm", "\tDB Z\n\tDB Z\n"}},
                  kArgs);
  std::string a1 = "In file included from test.asm:1:\n";
  std::string a3 = "In file included from test.asm:3:\n";
  std::string c1 = "In file included from b.asm:1:\nIn file included from a.asm:2:\n";
  std::string y1 = "a.asm:1:5: error: U: undefined symbol 'Y'\n\tDB Y\n\t   ^\n";
  std::string y3 = "a.asm:3:5: error: U: undefined symbol 'Y'\n\tDB Y\n\t   ^\n";
  std::string z1 = "c.asm:1:5: error: U: undefined symbol 'Z'\n\tDB Z\n\t   ^\n";
  std::string z2 = "c.asm:2:5: error: U: undefined symbol 'Z'\n\tDB Z\n\t   ^\n";
  std::string x = "test.asm:2:5: error: U: undefined symbol 'X'\n\tDB X\n\t   ^\n";
  EXPECT_EQ(r.err, gutter(a1 + y1 + c1 + "In file included from test.asm:1:\n" + z1 + z2 + y3 + x +
                          a3 + y1 + c1 + "In file included from test.asm:3:\n" + z1 + z2 + y3));
  EXPECT_EQ(r.status, 9);
  ASSERT_EQ(r.diags.size(), 9u);
  const Diagnostic& d = r.diags[1];
  EXPECT_EQ(d.file, "c.asm");
  EXPECT_EQ(d.line, 1u);
  EXPECT_EQ(d.column, 5u);
  EXPECT_EQ(d.letter, 'U');
  EXPECT_EQ(d.message, "undefined symbol 'Z'");
  EXPECT_EQ(d.text, "\tDB Z");
  EXPECT_EQ(d.text_column, 1u);
  ASSERT_EQ(d.context.size(), 3u);  // every record has its whole chain
  EXPECT_EQ(d.context[0].file + ":" + std::to_string(d.context[0].line), "b.asm:1");
  EXPECT_EQ(d.context[1].file + ":" + std::to_string(d.context[1].line), "a.asm:2");
  EXPECT_EQ(d.context[2].file + ":" + std::to_string(d.context[2].line), "test.asm:1");
  EXPECT_EQ(r.diags[2].context.size(), 3u);

  // The rest of an INCL statement still belongs to the including file.
  Outcome t = run({{"test.asm", "\tINCL 'e.asm' X\n\tEND\n"}, {"e.asm", "\tNOP\n"}}, kArgs);
  EXPECT_EQ(t.err,
            gutter("test.asm:1:15: error: T: unexpected 'X' after the operands\n\tINCL 'e.asm' X\n"
                   "\t             ^\n"));
}

TEST(Diagnostics, FatalErrorsInAStatement) {
  {  // in pass 1, after a statement error that pass 1 does not show
    std::string src = "\tMVI A,Q\n";
    for (int i = 0; i < 16; i++) src += "\tIF 1\n";
    Outcome r = run({{"test.asm", src}}, kArgs);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, gutter("test.asm:17:2: fatal error: If Stack Overflow\n\tIF 1\n\t^\n"));
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].letter, 0);
    EXPECT_EQ(r.diags[0].message, "If Stack Overflow");
  }
  {  // an INCL too deep, in pass 1, with its chain and the rest of the line
    Outcome r = run({{"test.asm", "\tINCL 'self.asm'\n\tEND\n"},
                     {"self.asm", "\tDB Q\nX:\tINCL 'self.asm' ! NOP\n"}},
                    kArgs);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, gutter("In file included from self.asm:2:\nIn file included from self.asm:2:\n"
                            "In file included from test.asm:1:\n"
                            "self.asm:2:4: fatal error: File Stack Overflow\n"
                            "X:\tINCL 'self.asm' ! NOP\n  \t^\n"));
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].context.size(), 3u);
  }
  {  // a macro that calls itself: under its name, in the opcode field
    Outcome r = run({{"test.asm", "R\tMACRO\n\tR\n\tENDM\n\tR\n\tEND\n"}}, kArgs);
    EXPECT_EQ(r.status, 255);
    std::string tail = gutter("test.asm:2:2: fatal error: Macro Stack Overflow\n\tR\n\t^\n");
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), tail.size())), tail);
  }
}

// A statement that fails with an instruction's name in column 1 (read as a
// label) is followed by a note that says so; a name with its colon is meant
// as a label and gets none.
TEST(Diagnostics, InstructionNameInColumnOneGetsANote) {
  struct Row {
    const char* source;
    const char* note;  // "" for none
  } rows[] = {
      {"MVI A,1\n",
       "test.asm:1:1: note: 'MVI' in column 1 is a label; an instruction needs a "
       "blank before it\n"},
      {"LXI\tH,1\n",
       "test.asm:1:1: note: 'LXI' in column 1 is a label; an instruction needs a "
       "blank before it\n"},
      {"MOV: MOV A,Q\n", ""},
      {"LOOP MOV A,Q\n", ""},
      {"\tMVI A,Q\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Outcome r = run({{"test.asm", std::string(row.source) + "\tEND\n"}}, kArgs);
    ASSERT_EQ(r.status, 1);
    std::size_t caret = r.err.find("^\n");
    ASSERT_NE(caret, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(caret + 2), row.note);
  }
  Outcome mac = run({{"test.asm", "MVI A,1\n\tEND\n"}}, {"-e", "--mac", "test.asm"});
  EXPECT_EQ(mac.err.find("note:"), std::string::npos) << mac.err;
}

// Where END may be left out, a definition still open at the end of the
// source is an error of the last statement, and it is printed like any other.
TEST(Diagnostics, DefinitionOpenAtTheEndWithoutEnd) {
  Outcome r = run({{"test.asm", "\tNOP\nX\tMACRO\n\tNOP\n"}}, {"-e", "--mac", "test.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "test.asm:3:1: error: I: a definition was not closed by ENDM in 'test.asm'\n");
}

// In an expansion the column is the body line's as written, the same for
// every call; the caret stays under the fault in the expanded text, and a
// fault in an argument is placed at the parameter.
TEST(Diagnostics, ExpansionColumnsAreThoseOfTheBodyLine) {
  Outcome r = run({{"test.asm",
                    "MM\tMACRO\tX\n\tDB\tX,UNDEF\n\tENDM\n"
                    "\tMM\t1\n\tMM\t<1,2,3,4,5>\n\tMM\t300\n\tEND\n"}},
                  kArgs);
  EXPECT_EQ(r.err,
            gutter("in expansion of MM at test.asm:4\n"
                   "test.asm:2:7: error: U: undefined symbol 'UNDEF'\n\tDB\t1,UNDEF\n\t  \t  ^\n"
                   "in expansion of MM at test.asm:5\n"
                   "test.asm:2:7: error: U: undefined symbol 'UNDEF'\n\tDB\t1,2,3,4,5,UNDEF\n"
                   "\t  \t          ^\n"
                   "in expansion of MM at test.asm:6\n"
                   "test.asm:2:5: error: V: value 012CH out of range for a byte\n\tDB\t300,UNDEF\n"
                   "\t  \t^\n"));
  ASSERT_EQ(r.diags.size(), 3u);
  EXPECT_EQ(r.diags[1].column, 7u);
  EXPECT_EQ(r.diags[2].column, 5u);
  // A body line written after a "!": the column counts from its line's start.
  Outcome bang =
      run({{"test.asm", "MM\tMACRO\tX\n\tNOP ! DB\tX,UNDEF\n\tENDM\n\tMM\t12\n\tEND\n"}}, kArgs);
  EXPECT_EQ(bang.err, gutter("in expansion of MM at test.asm:4\n"
                             "test.asm:2:13: error: U: undefined symbol 'UNDEF'\n DB\t12,UNDEF\n"
                             "   \t   ^\n"));
}

TEST(Diagnostics, CollectedWithoutPrintingAndOffByDefault) {
  std::map<std::string, std::string> files = {{"test.asm", "\tDB Q\n"}};
  std::vector<std::string> base = {"-l", "test.lst", "test.asm"};
  Outcome quiet = run(files, base);
  EXPECT_EQ(quiet.err, "");
  ASSERT_EQ(quiet.diags.size(), 2u);
  EXPECT_EQ(quiet.diags[0].message, "undefined symbol 'Q'");
  EXPECT_EQ(quiet.diags[1].letter, '*');
  EXPECT_EQ(quiet.diags[1].line, 1u);
  EXPECT_EQ(quiet.diags[1].text, "");
  Outcome off = run(files, base, false);
  EXPECT_EQ(off.err, "");
  EXPECT_EQ(off.out, quiet.out);
  EXPECT_EQ(off.lst, quiet.lst);
  for (const char* e : {"-E", "--errors"}) {
    Outcome r = run(files, {e, "test.asm"}, false);
    EXPECT_NE(r.err.find("test.asm:1:5: error: U: undefined symbol 'Q'\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << e;
  }
  Outcome empty = run({{"test.asm", ""}}, kArgs);  // the missing END of an empty source: line 1
  EXPECT_EQ(empty.err, "test.asm:1:1: error: *: missing END at the end of the source\n");
}

TEST(Diagnostics, GenericLetterMessage) {
  // error(char), for callers that name no case: the letter's own message at
  // the statement's start.
  test::Statement st("  LXI\tH,1\n");
  std::vector<Diagnostic> diags;
  st.con.diagnostics = &diags;
  st.as.opts.errors = true;
  std::string err;
  st.con.err_capture = &err;
  st.as.error('V');
  st.as.error('U');  // not the first: nothing
  st.as.finish_diag("  LXI\tH,1\n");
  st.as.flush_err();
  EXPECT_EQ(err, ":1:1: error: V: value out of range\n    1 |   LXI\tH,1\n      | ^\n");
  ASSERT_EQ(diags.size(), 1u);
}

TEST(Diagnostics, FormatWithContextFrames) {
  Diagnostic d;
  d.file = "m.asm";
  d.line = 7;
  d.column = 12;
  d.letter = 'U';
  d.message = "undefined symbol 'N'";
  d.text = "\tMVI A,N";  // from column 6 of its line
  d.text_column = 6;
  d.context = {{DiagFrame::EXPANSION, "m.asm", 40, "SEND"},
               {DiagFrame::INCLUDE, "main.asm", 3, ""}};
  EXPECT_EQ(format_diagnostic(d, true),
            "in expansion of SEND at m.asm:40\nIn file included from main.asm:3:\n"
            "m.asm:7:12: error: U: undefined symbol 'N'\n    7 | \tMVI A,N\n      | \t     ^\n");
  EXPECT_EQ(format_diagnostic(d, false),
            "m.asm:7:12: error: U: undefined symbol 'N'\n    7 | \tMVI A,N\n      | \t     ^\n");
  // A longer line number widens the gutter; no echoed text starts a line.
  d.line = 123456;
  d.text = "; x.asm:9:9: error: fake";
  d.column = d.text_column = 1;
  EXPECT_EQ(format_diagnostic(d, false),
            "m.asm:123456:1: error: U: undefined symbol 'N'\n"
            "123456 | ; x.asm:9:9: error: fake\n       | ^\n");
}

}  // namespace

namespace {

// The first `code span` of a table cell.
std::string code_of(const std::string& cell) {
  std::size_t a = cell.find('`'), b = cell.find('`', a + 1);
  return a == std::string::npos || b == std::string::npos ? "" : cell.substr(a + 1, b - a - 1);
}

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> v;
  std::size_t p = 1;
  for (std::size_t q; (q = row.find('|', p)) != std::string::npos; p = q + 1)
    v.push_back(row.substr(p, q - p));
  return v;
}

// A message of the table as a pattern: each {x} stands for some text.
std::regex pattern_of(std::string_view msg) {
  std::string re;
  for (std::size_t i = 0; i < msg.size(); i++) {
    if (msg[i] == '{') {
      i = msg.find('}', i);
      re += ".{1,120}?";  // bounded: the matcher recurses once per character
    } else {
      if (std::strchr("\\^$.|?*+()[]{}", msg[i])) re.push_back('\\');
      re.push_back(msg[i]);
    }
  }
  return std::regex(re);
}

}  // namespace

// The README's error section holds every letter and every case of
// diag_table, and each example there prints what the README says.
TEST(Diagnostics, ReadmeShowsEveryCaseWithAWorkingExample) {
  std::string text = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) + "/README.md");
  std::size_t from = text.find("\n## Error letters\n");
  ASSERT_NE(from, std::string::npos);
  std::string section = text.substr(from, text.find("\n## ", from + 1) - from);

  std::vector<std::string> meanings;            // "L meaning"
  std::vector<std::vector<std::string>> cases;  // letter, example cell, printed
  std::istringstream lines(section);
  for (std::string row; std::getline(lines, row);) {
    if (row.rfind("| `", 0) != 0) continue;
    std::vector<std::string> c = cells_of(row);
    if (c.size() == 2) meanings.push_back(code_of(c[0]) + " " + c[1].substr(1, c[1].size() - 2));
    if (c.size() == 3) cases.push_back({code_of(c[0]), c[1], code_of(c[2])});
  }
  for (int d = 0; d < DIAG_FIRST_CASE; d++) {
    std::string want = std::string(1, diag_table[d].letter) + " " + diag_table[d].message;
    EXPECT_NE(std::find(meanings.begin(), meanings.end(), want), meanings.end()) << want;
  }
  for (int d = DIAG_FIRST_CASE; d < DIAG_COUNT; d++) {
    std::regex re = pattern_of(diag_table[d].message);
    std::string prefix = std::string(1, diag_table[d].letter) + ": ";
    bool found = false;
    for (const auto& c : cases)
      if (c[2].rfind(prefix, 0) == 0 && std::regex_match(c[2].substr(3), re)) found = true;
    EXPECT_TRUE(found) << "no README example for " << prefix << diag_table[d].message;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    std::string example = code_of(c[1]) + "\n";
    std::map<std::string, std::string> files = {{"prog.asm", example}};
    if (c[1].find("in an included file") != std::string::npos)
      files = {{"prog.asm", " INCL 'part.asm'\n"}, {"part.asm", example}};
    std::vector<std::string> args = {"-e", "-l", "prog.lst", "-o", "prog.hex", "prog.asm"};
    if (c[1].find("with `--mac`") != std::string::npos) args.insert(args.begin(), "--mac");
    if (c[1].find("with `--m80`") != std::string::npos) args.insert(args.begin(), "--m80");
    Outcome r = run(files, args);
    bool printed = false;
    for (const Diagnostic& d : r.diags)
      if (std::string(1, d.letter) + ": " + d.message == c[2]) printed = true;
    EXPECT_TRUE(printed) << c[2] << "\n" << r.err;
    EXPECT_EQ(c[2][0], c[0][0]);
  }
}

// The man page explains every letter and case too.
TEST(Diagnostics, ManPageShowsEveryCase) {
  std::string text = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) + "/doc/morvik.1");
  ASSERT_FALSE(text.empty()) << "no doc/morvik.1";
  // The escapes a page uses for the characters of the messages, and fonts.
  const std::pair<const char*, const char*> escapes[] = {
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\-", "-"}, {"\\&", ""},  {"\\e", "\\"},
      {"\\fB", ""},   {"\\fI", ""},    {"\\fR", ""}, {"\\fP", ""}, {"\\f(CW", ""}};
  for (const auto& [from, to] : escapes) text = replace_all(text, from, to);
  for (int d = 0; d < DIAG_COUNT; d++)
    EXPECT_TRUE(std::regex_search(text, pattern_of(diag_table[d].message)))
        << diag_table[d].letter << ": " << diag_table[d].message;
}

// Every fatal error and warning of the message table is explained in the
// README and under the man page's WARNINGS and FATAL ERRORS.
TEST(Diagnostics, DocsShowEveryFatalErrorAndWarning) {
  auto flat = [](std::string t) {  // lines joined, as a reader of the page sees them
    t = std::regex_replace(t, std::regex("\\s+"), " ");
    return t;
  };
  // The README a paragraph at a time: std::regex recurses once per character
  // it matches, and a search over the whole file overflows a sanitizer's stack.
  std::vector<std::string> readme;
  {
    std::string text = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) + "/README.md");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\n\n", at);
      if (end == std::string::npos) end = text.size();
      readme.push_back(flat(text.substr(at, end - at)));
      at = end + 2;
    }
  }
  std::string page = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) + "/doc/morvik.1");
  for (const auto& [from, to] : {std::pair{"\\-", "-"}, std::pair{"\\(aq", "'"}})
    page = replace_all(page, from, to);
  std::size_t at = page.find(".SH WARNINGS");
  ASSERT_NE(at, std::string::npos);
  page = flat(page.substr(at, page.find(".SH", page.find(".SH FATAL ERRORS") + 1) - at));
  for (int d = FATAL_FIRST; d < MSG_COUNT; d++) {
    std::regex re = pattern_of(diag_table[d].message);
    EXPECT_TRUE(std::any_of(readme.begin(), readme.end(),
                            [&](const std::string& par) { return std::regex_search(par, re); }))
        << "README: " << diag_table[d].message;
    EXPECT_TRUE(std::regex_search(page, re)) << "man page: " << diag_table[d].message;
  }
}
