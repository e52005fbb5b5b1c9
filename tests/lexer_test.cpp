// The lexical analyser and the source reader beneath it: numbers in every
// radix, strings, words, operators, and the characters the reader hides.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.h"

using namespace morvik;
using namespace morvik::test;

namespace {

constexpr u16 kPc = 0x1234;

// One expected token; a null text is not checked (operator characters have
// none).
struct Tok {
  u16 attr;
  u16 valu;
  const char* sval;
};

struct LexRow {
  const char* text;
  std::vector<Tok> toks;  // followed by KIND_END
  char err = ' ';
};

Tok val(u16 v, const char* s) { return {KIND_VALUE, v, s}; }
Tok str(u16 v, const char* s) { return {KIND_STRING, v, s}; }
Tok rel(u16 v) { return {0x8302, v, nullptr}; }

// Symbols every row can see; names are matched exactly as written.
void define_common(Statement& st) {
  st.define("$1", 0x11);
  st.define("$$", 0x22);
  st.define("LOOP", 0x100);
  st.define("Sym", 0x33);
}

void run_rows(const std::vector<LexRow>& rows) {
  for (const LexRow& r : rows) {
    SCOPED_TRACE(std::string("text: ") + r.text);
    Statement st(r.text);
    define_common(st);
    st.as.pc = kPc;
    for (std::size_t i = 0; i < r.toks.size(); i++) {
      SCOPED_TRACE("token " + std::to_string(i));
      const Tok& want = r.toks[i];
      TOKEN* t = st.as.lex();
      ASSERT_EQ(t, &st.as.token);
      EXPECT_EQ(t->attr, want.attr);
      EXPECT_EQ(t->valu, want.valu);
      if (want.sval) {
        EXPECT_EQ(t->text, want.sval);
      }
    }
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
    EXPECT_EQ(st.as.errcode, r.err);
  }
}

}  // namespace

TEST(Lexer, NumbersInEveryRadix) {
  run_rows({
      {"10", {val(10, "10")}},
      {"10D", {val(10, "10")}},
      {"10d", {val(10, "10")}},
      {"10H", {val(16, "10")}},
      {"10h", {val(16, "10")}},
      {"10B", {val(2, "10")}},
      {"10b", {val(2, "10")}},
      {"10O", {val(8, "10")}},
      {"10o", {val(8, "10")}},
      {"10Q", {val(8, "10")}},
      {"10q", {val(8, "10")}},
      {"0FFH", {val(255, "0FF")}},
      {"0ffh", {val(255, "0ff")}},
      {"1BH", {val(27, "1B")}},
      {"0AH", {val(10, "0A")}},
      {"0BH", {val(11, "0B")}},
      {"0DH", {val(13, "0D")}},
      {"101B", {val(5, "101")}},
      {"377Q", {val(255, "377")}},
      {"0FFFFH", {val(65535, "0FFFF")}},
      {"0", {val(0, "0")}},
      {"  42  ", {val(42, "42")}},
      // Too large for 16 bits: the low 16 bits, no error.
      {"65536", {val(0, "65536")}},
      {"70000", {val(4464, "70000")}},
      {"12345H", {val(0x2345, "12345")}},
      {"200000Q", {val(0, "200000")}},
      {"11111111111111111B", {val(0xFFFF, "11111111111111111")}},
  });
}

TEST(Lexer, BadDigitRaisesDKeepingTheValueSoFar) {
  // The value includes the step made with the bad character, whose digit
  // value is its upper-case code minus 55 unless it is a decimal digit.
  run_rows({
      {"19O", {val(1 * 8 + 9, "19")}, 'D'},
      {"8Q", {val(8, "8")}, 'D'},
      {"2B", {val(2, "2")}, 'D'},
      {"1G", {val(1 * 10 + ('G' - 55), "1G")}, 'D'},
      {"1E", {val(1 * 10 + 14, "1E")}, 'D'},
      {"1e", {val(1 * 10 + 14, "1e")}, 'D'},
      {"1.5", {val(static_cast<u16>(1 * 10 + ('.' - 55)), "1.5")}, 'D'},
      // Binary, as it ends in B: "12A" stops at the 2.
      {"12AB", {val(1 * 2 + 2, "12A")}, 'D'},
  });
}

TEST(Lexer, Strings) {
  run_rows({
      {"'A'", {str('A', "A")}},
      {"'AB'", {str('A' * 256 + 'B', "AB")}},
      {"'ABC'", {str('A' * 256 + 'B', "ABC")}},
      {"''", {str(0, "")}},
      {"\"it's\"", {str('i' * 256 + 't', "it's")}},
      {"'say \"hi\"'", {str('s' * 256 + 'a', "say \"hi\"")}},
      {"'a;b'", {str('a' * 256 + ';', "a;b")}},
      {"'a!b'", {str('a' * 256 + '!', "a!b")}},
      {"'A B'", {str('A' * 256 + ' ', "A B")}},
      {"'A\tB'", {str('A' * 256 + '\t', "A\tB")}},
      {"'\t'", {str('\t', "\t")}},
      // A doubled quote closes the string and opens another.
      {"'AB''C'", {str('A' * 256 + 'B', "AB"), str('C', "C")}},
      // Left open: the line's end closes it, and the statement has ended.
      {"'ABC", {str('A' * 256 + 'B', "ABC")}, '"'},
      {"\"AB'", {str('A' * 256 + 'B', "AB'")}, '"'},
      {"'", {str(0, "")}, '"'},
  });
}

TEST(Lexer, WordsAndSymbols) {
  run_rows({
      {"$", {val(kPc, "$")}},
      {"$1", {val(0x11, "$1")}},
      {"$$", {val(0x22, "$$")}},
      {"A$", {val(0, "A$")}, 'U'},
      {"$X", {val(0, "$X")}, 'U'},
      {"Sym", {val(0x33, "Sym")}},
      {"SYM", {val(0, "SYM")}, 'U'},
      {"FOO", {val(0, "FOO")}, 'U'},
      {"HL", {val(0, "HL")}, 'U'},
      {"LOOP", {val(0x100, "LOOP")}},
      // The colon belongs to the word, and labels are stored without it.
      {"LOOP:", {val(0, "LOOP:")}, 'U'},
      // Operator words and registers in any case, the word kept as written.
      {"and", {{0x8502, 0, "and"}}},
      {"High", {{0x4702, 2, "High"}}},
      {"MOD", {{0x8102, 5, "MOD"}}},
      {"not", {{0x4402, 7, "not"}}},
      {"On OFF", {{0x4702, 1, "On"}, {0x4702, 0, "OFF"}}},
      {"a", {{0x0085, 0x38, "a"}}},
      {"psw", {{0x0045, 0x30, "psw"}}},
      {"Sp", {{0x0025, 0x30, "Sp"}}},
      {"b", {{0x00F5, 0x00, "b"}}},
      {"m", {{0x0085, 0x30, "m"}}},
      {"A,B", {{0x0085, 0x38, "A"}, {KIND_COMMA, 0x38, ""}, {0x00F5, 0x00, "B"}}},
  });
}

TEST(Lexer, OperatorCharactersAndRelationalPairs) {
  run_rows({
      {"(", {{0x4902, 40, nullptr}}},
      {")", {{0x8802, 41, nullptr}}},
      {"*", {{0xC102, 42, nullptr}}},
      {"+", {{0xC202, 43, nullptr}}},
      {"-", {{0xC202, 45, nullptr}}},
      {"/", {{0x8102, 47, nullptr}}},
      {"<", {rel(60)}},
      {"=", {rel(61)}},
      {">", {rel(62)}},
      {"<>", {rel(6)}},
      {"><", {rel(6)}},
      {"<=", {rel(3)}},
      {"=<", {rel(3)}},
      {">=", {rel(1)}},
      {"=>", {rel(1)}},
      {"< >", {rel(60), rel(62)}},
      {"==", {rel(61), rel(61)}},
      {"<<", {rel(60), rel(60)}},
      {"<=>", {rel(3), rel(62)}},
      {"<1", {rel(60), val(1, "1")}},
  });
}

TEST(Lexer, PendingSymbolSetsForwdOnlyInPassTwo) {
  struct Case {
    int pass;
    bool pending;
    int forwd;
  };
  const Case cases[] = {{2, true, 1}, {1, true, 0}, {2, false, 0}, {1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pass " + std::to_string(c.pass) + (c.pending ? " pending" : " defined"));
    Statement st("FWD", c.pass);
    st.define("FWD", 0x4321, c.pending);
    TOKEN* t = st.as.lex();
    EXPECT_EQ(t->attr, KIND_VALUE);
    EXPECT_EQ(t->valu, 0x4321);
    EXPECT_EQ(st.as.forwd, c.forwd);
    EXPECT_EQ(st.as.errcode, ' ');
  }
  // An undefined name (a forward reference in pass 1) raises U and forwd.
  Statement st("LATER", 1);
  EXPECT_EQ(st.as.lex()->valu, 0);
  EXPECT_EQ(st.as.errcode, 'U');
  EXPECT_EQ(st.as.forwd, 1);
}

TEST(Lexer, UnlexReturnsTheSameToken) {
  Statement st("'XYZ' 5");
  TOKEN* first = st.as.lex();
  const TOKEN copy = *first;
  st.as.unlex();
  TOKEN* again = st.as.lex();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->attr, copy.attr);
  EXPECT_EQ(again->valu, copy.valu);
  EXPECT_EQ(again->text, "XYZ");
  // Only once: the next lex reads on.
  TOKEN* next = st.as.lex();
  EXPECT_EQ(next->attr, KIND_VALUE);
  EXPECT_EQ(next->valu, 5);
  EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
  EXPECT_EQ(st.as.errcode, ' ');
}

// The reader: quotes protect ";" and "!", and bytes that are neither
// printable nor a tab or line end stay in lline but vanish from the fields.
TEST(Reader, QuotesAndControlBytes) {
  struct Case {
    const char* text;
    u16 value;  // of the operand expression
    const char* lline;
  };
  const Case cases[] = {
      {"';!'", ';' * 256 + '!', "';!'\n"},
      {"'a;b'+1", 'a' * 256 + ';' + 1, "'a;b'+1\n"},
      {"1+2\r\n", 3, "1+2\r\n"},
      {"1+\x01"
       "2\r",
       3,
       "1+\x01"
       "2\r\n"},
      {"1\x7f"
       "0H",
       0x10,
       "1\x7f"
       "0H\n"},
      {"\x80"
       "5\xff",
       5,
       "\x80"
       "5\xff\n"},
      {"'A\x01"
       "B'",
       'A' * 256 + 'B',
       "'A\x01"
       "B'\n"},
      {"1\t+\t2", 3, "1\t+\t2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lline);
    Statement st(c.text);
    EXPECT_EQ(st.as.expr(), c.value);
    EXPECT_EQ(st.as.errcode, ' ');
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
    EXPECT_EQ(st.as.statement_text(), c.lline);
  }
}

TEST(Reader, CommentsAndSeparators) {
  struct Case {
    const char* text;
    const char* lline;  // of the first statement
    const char* next;   // the opcode word of the second statement
  };
  const Case cases[] = {
      // A "!" inside a comment does not separate.
      {"NOP ; comment ! more\nHLT", "NOP ; comment ! more\n", "HLT"},
      {"NOP ! HLT", "NOP !\n", "HLT"},
      {"NOP;x!y\nHLT", "NOP;x!y\n", "HLT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Statement st(c.text);
    std::string word;
    st.as.pops(word);
    EXPECT_EQ(word, "NOP");
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
    EXPECT_EQ(st.as.statement_text(), c.lline);
    ASSERT_FALSE(st.as.newline());
    st.as.pops(word);
    EXPECT_EQ(word, c.next);
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
    EXPECT_EQ(st.as.errcode, ' ');
  }
  // A comment running to the end of the file ends the source.
  Statement st("NOP ; last ! line");
  std::string word;
  st.as.pops(word);
  EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
  EXPECT_EQ(st.as.statement_text(), "NOP ; last ! line\n");
  EXPECT_TRUE(st.as.newline());
}
