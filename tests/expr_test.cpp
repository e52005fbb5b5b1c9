// The expression evaluator: precedence, associativity and operand scope of
// every operator, unsigned 16-bit arithmetic, and each error it reports.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace morvik;
using namespace morvik::test;

namespace {

constexpr u16 kPc = 0x1234;

struct Row {
  const char* text;
  u16 value;
  char err = ' ';
  u16 next = KIND_END;  // kind of the token left pushed back
};

void run_rows(std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("expr: ") + r.text);
    Statement st(r.text);
    st.define("X", 7);
    st.as.pc = kPc;
    EXPECT_EQ(st.as.expr(), r.value);
    EXPECT_EQ(st.as.errcode, r.err);
    if (r.err != ' ') {
      EXPECT_EQ(st.as.forwd, 1) << "an error marks the value undependable";
    }
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, r.next);
  }
}

}  // namespace

TEST(Expr, PrecedenceAndAssociativity) {
  run_rows({
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"10-4-3", 3},
      {"64/4/2", 8},
      {"5 AND 3 OR 8", 9},
      {"1 OR 2 XOR 3", 0},  // (1 OR 2) XOR 3
      {"7 MOD 4 * 3", 9},   // (7 MOD 4) * 3
      {"2*3 MOD 4", 2},     // (2*3) MOD 4
      {"1 SHL 2+1", 5},     // (1 SHL 2) + 1
      {"3 = 1+2", 1},       // 3 = (1+2)
      {"3 = 3 AND 1", 1},   // (3 = 3) AND 1
      {"2 < 3 = 1", 1},     // (2 < 3) = 1
      {"X*2+1", 15},
      {"((1))", 1},
      {"'A'+1", 0x42},
      {"'AB'", 0x4142},
      {"1+2*3,9", 7, ' ', KIND_COMMA},
  });
}

TEST(Expr, UnaryOperatorScopes) {
  run_rows({
      // NOT takes arithmetic and comparisons, stops at AND, OR, XOR.
      {"NOT 1 = 2", 0xFFFF},
      {"NOT 5 AND 3", 2},
      {"NOT 0+1", 0xFFFE},
      {"NOT 0 OR 1", 0xFFFF},
      {"NOT (1 = 1)", 0xFFFE},
      {"NOT 0", 0xFFFF},
      // HIGH and LOW take everything up to OR and XOR.
      {"HIGH 1234H", 0x12},
      {"LOW 1234H", 0x34},
      {"HIGH 1234H+1", 0x12},
      {"LOW 1234H+1", 0x35},
      {"HIGH 0FFH OR 100H", 1},
      {"HIGH 100H AND 0FF00H", 1},
      {"HIGH 100H XOR 0FF00H", 0xFE},  // HIGH (100H XOR 0FF00H)
      {"HIGH 100H = 100H", 0},         // HIGH (100H = 100H)
      {"LOW -1", 0xFF},
      // Unary minus and plus take the next operand alone.
      {"-1", 0xFFFF},
      {"- - 1", 1},
      {"-2*3", 0xFFFA},
      {"-1 SHR 1", 0x7FFF},
      {"-2+3", 1},
      {"+5", 5},
      {"-HIGH 100H", 0xFFFF},
      // ON and OFF give their operand back.
      {"ON 5", 5},
      {"off 5+1", 6},
      // "*" in operand position is the location counter.
      {"*", kPc},
      {"*+3", kPc + 3},
      {"$-*", 0},
      {"2**", 2 * kPc},
  });
}

TEST(Expr, UnsignedArithmeticAndComparisons) {
  run_rows({
      {"100/7", 14},
      {"100 MOD 7", 2},
      {"-2/2", 0x7FFF},
      {"-1 MOD 10", 5},
      {"0FFFFH+2", 1},
      {"0-1", 0xFFFF},
      {"100H*100H", 0},
      {"0FFD2H*0FFFEH", 0x5C},  // the product of two large words wraps
      {"0FFFFH*0FFFFH", 1},
      {"1 SHL 4", 16},
      {"1 SHL 15", 0x8000},
      {"8000H SHR 15", 1},
      {"0FFFFH SHR 0", 0xFFFF},
      {"0FH XOR 3", 0x0C},
      {"3 = 3", 1},
      {"2 > 3", 0},
      {"0FFFFH > 1", 1},
      {"-1 < 0", 0},
      {"5 EQ 5", 1},
      {"3 => 4", 0},
      {"4 >= 4", 1},
      {"2 <= 2", 1},
      {"3 =< 2", 0},
      {"3 <> 4", 1},
      {"3 >< 3", 0},
      {"1 LT 2", 1},
      {"2 GT 1", 1},
      {"2 LE 1", 0},
      {"1 GE 2", 0},
      {"1 NE 1", 0},
      {"3 < 3", 0},
  });
}

TEST(Expr, ErrorsGiveZero) {
  run_rows({
      // E: a missing operand, also an empty expression.
      {"", 0, 'E'},
      {",5", 0, 'E', KIND_COMMA},
      {"1+", 0, 'E'},
      {"1+,2", 0, 'E', KIND_COMMA},
      {"(", 0, 'E'},
      // E: a binary-only operator where an operand is expected.
      {"/5", 0, 'E'},
      {"AND 1", 0, 'E'},
      // E: a value, a string or a unary-only operator where an operator is expected.
      {"1 2", 0, 'E'},
      {"1 'A'", 0, 'E'},
      {"1 NOT 2", 0, 'E'},
      {"1 (2)", 0, 'E'},
      {"1 < > 2", 0, 'E'},
      {"1 2,3", 0, 'E', KIND_COMMA},
      // E: a shift count above 15.
      {"1 SHL 16", 0, 'E'},
      {"1 SHR 16", 0, 'E'},
      // E: division or MOD by zero.
      {"1/0", 0, 'E'},
      {"5 MOD 0", 0, 'E'},
      {"1/(2-2)", 0, 'E'},
      // S: a register.
      {"A", 0, 'S'},
      {"B+1", 0, 'S'},
      {"1+psw", 0, 'S'},
      {"1 A", 0, 'S'},
      // (: a parenthesis left open, or a ")" without its "(".
      {"(1+2", 0, '('},
      {"((1)", 0, '('},
      {"(1,2", 0, '(', KIND_COMMA},
      {"1+2)", 0, '('},
      {"(1))", 0, '('},
      // Raised by the lexical analyser.
      {"FOO+1", 0, 'U'},
      {"19O", 0, 'D'},
      {"'AB", 0, '"'},
      // Only the first letter counts.
      {"A 1/0", 0, 'S'},
      {"1 2 A", 0, 'E'},
  });
}

TEST(Expr, PendingSymbolKeepsItsValueAndSetsForwd) {
  Statement st("FWD+1");
  st.define("FWD", 0x41, true);
  EXPECT_EQ(st.as.expr(), 0x42);
  EXPECT_EQ(st.as.errcode, ' ');
  EXPECT_EQ(st.as.forwd, 1);
}

TEST(Expr, DeepNestingDoesNotExhaustTheStack) {
  constexpr std::size_t n = 100000;
  struct Case {
    const char* what;
    std::string text;
    u16 value;
    char err;
  };
  const Case cases[] = {
      {"balanced", std::string(n, '(') + "1" + std::string(n, ')'), 1, ' '},
      {"balanced sum", std::string(n, '(') + "1" + std::string(n, ')') + "+2", 3, ' '},
      {"open only", std::string(n, '(') + "1", 0, '('},
      {"unmatched close", "1" + std::string(n, ')'), 0, '('},
      {"open, no operand", std::string(n, '('), 0, 'E'},
      {"even minus signs", std::string(n, '-') + "1", 1, ' '},
      {"odd minus signs", std::string(n + 1, '-') + "1", 0xFFFF, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Statement st(c.text);
    EXPECT_EQ(st.as.expr(), c.value);
    EXPECT_EQ(st.as.errcode, c.err);
    EXPECT_EQ(st.as.lex()->attr & KIND_MASK, KIND_END);
  }
}
