// MORVIK: tokens, the keyword tables and the character classes of words (keywords.cpp, lexer.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik {

using u16 = std::uint16_t;

// ---------------------------------------------------------------- tokens
// TOKEN.attr:  15 OPER_BINARY | 14 OPER_UNARY | 11-8 precedence | 7-4 register
// classes | 3-0 kind.
constexpr u16 KIND_MASK = 0x000F;
constexpr u16 KIND_END = 0;
constexpr u16 KIND_COMMA = 1;
constexpr u16 KIND_OPERATOR = 2;
constexpr u16 KIND_STRING = 3;
constexpr u16 KIND_VALUE = 4;
constexpr u16 KIND_REGISTER = 5;

constexpr u16 OPER_BINARY = 0x8000;
constexpr u16 OPER_UNARY = 0x4000;
constexpr u16 OPER_PREC_MASK = 0x0F00;
constexpr u16 PREC_PAREN = 0x0900;
constexpr u16 PREC_START = 0x0B00;

constexpr u16 REG_SINGLE = 0x80;
constexpr u16 REG_STACK_PAIR = 0x40;
constexpr u16 REG_PAIR = 0x20;
constexpr u16 REG_INDEX_PAIR = 0x10;

// An operator's code: the valu of its token, from oprtbl for a word and from
// the lexer for a character or a relational pair (<=, <>, >=). A word and a
// character of the same operator share a code (EQ and =).
enum Operator : u16 {
  OPR_AND = 0,
  OPR_GE = 1,  // >= =>
  OPR_HIGH = 2,
  OPR_LE = 3,  // <= =<
  OPR_LOW = 4,
  OPR_MOD = 5,
  OPR_NE = 6,  // <> ><
  OPR_NOT = 7,
  OPR_OR = 8,
  OPR_SHR = 9,
  OPR_SHL = 10,
  OPR_XOR = 11,
  // Unary codes are read apart from binary ones, so these share theirs.
  OPR_OFF = 0,  // the value itself
  OPR_ON = 1,   // the value itself
  OPR_LPAREN = '(',
  OPR_RPAREN = ')',
  OPR_STAR = '*',  // multiplication, or the location counter
  OPR_PLUS = '+',
  OPR_MINUS = '-',
  OPR_SLASH = '/',
  OPR_LT = '<',
  OPR_EQ = '=',
  OPR_GT = '>',
};

struct TOKEN {
  u16 attr = KIND_END;
  u16 valu = 0;
  // The text of a word, of a number's digits or of a string's contents,
  // empty for other tokens: a view into the line where the word lies whole
  // in it, or else into `sval`, which holds a copy.
  std::string_view text;
  std::string sval;
};

// ---------------------------------------------------------------- keywords
// The number of a directive (OPCODE.valu of a row with OP_DIRECTIVE), which
// picks its function in directives.cpp.
enum Directive : u16 {
  DIR_DB = 1,  // the base directives: opctbl gives their numbers as digits
  DIR_DS,
  DIR_DW,
  DIR_ELSE,
  DIR_END,
  DIR_ENDIF,
  DIR_EQU,
  DIR_IF,
  DIR_INCL,
  DIR_ORG,
  DIR_PAGE,
  DIR_SET,
  DIR_TITLE,
  DIR_LIST,
  DIR_PRINT,
  DIR_MACLIB,      // --mac (dialtbl)
  DIR_ACCEPT,      // --m80: .8080, ASEG, NAME ask for what is done anyway
  DIR_RELOCATING,  // --m80: a word of relocatable code
  DIR_IF1,         // --m80 from here on (m80.cpp)
  DIR_IF2,
  DIR_IFB,
  DIR_IFNB,
  DIR_IFDEF,
  DIR_IFNDEF,
  DIR_IFE,
  DIR_PRINTX,
  DIR_XLIST,
  DIR_DOT_LIST,
  DIR_LALL,
  DIR_SALL,
  DIR_XALL,
  DIR_INCLUDE,
  DIR_IFIDN,
  DIR_IFDIF,
  DIR_COMMENT,
  DIR_COUNT
};

// ---------------------------------------------------------------- keyword rows
// opctbl attr: 13 OP_NOT_MAC | 12 OP_UNDOC | 11 OP_DIRECTIVE | 10 OP_CONDITIONAL | 9-6 second
// operand class | 5-2 first operand class | 1-0 OP_LENGTH.
constexpr u16 OP_LENGTH = 0x0003;
constexpr u16 OP_CONDITIONAL = 0x0400;
constexpr u16 OP_DIRECTIVE = 0x0800;
constexpr u16 OP_UNDOC = 0x1000;     // an undocumented instruction: found only with -u
constexpr u16 OP_NOT_MAC = 0x2000;   // a directive that MAC lacks (INCL, LIST, PRINT)
constexpr u16 OP_OPERANDS = 0x03FC;  // both operand class fields

constexpr u16 OPND_REG_DEST = 1;
constexpr u16 OPND_REG_SRC = 2;
constexpr u16 OPND_PAIR_STACK = 3;
constexpr u16 OPND_PAIR = 4;
constexpr u16 OPND_PAIR_BD = 5;
constexpr u16 OPND_IMM8 = 6;
constexpr u16 OPND_IMM16 = 7;
constexpr u16 OPND_RST = 8;
constexpr u16 OPND_PORT = 9;
constexpr u16 OPND_OPT_B = 10;  // nothing, or the register pair B
constexpr u16 OPND_OPT_D = 11;  // nothing, or the register pair D

struct OPCODE {
  u16 attr;
  u16 valu;
  char oname[9];
};

int ustrcmp(const char* s, const char* t);
const OPCODE* bccsearch(const OPCODE* lo, const OPCODE* hi, const char* nam);
// Instructions and directives; the undocumented rows only when `undoc`.
const OPCODE* find_code(std::string_view nam, bool undoc = false);
// The same by a word's key: its bytes in upper case, big-endian, padded
// with zero bytes to KEY_BYTES (a longer word has no key and no row).
constexpr std::size_t KEY_BYTES = 8;
const OPCODE* find_code_key(std::uint64_t key, bool undoc);
const OPCODE* find_operator(std::string_view nam);
// An instruction row, not a directive; the undocumented rows only when `undoc`.
const OPCODE* find_instruction(std::string_view nam, bool undoc);
const OPCODE* find_mac_code(std::string_view nam);  // the MAC dialect's own directives
// The instruction row that encodes an opcode byte: every byte has one, the
// undocumented rows (OP_UNDOC) included; the operands' register fields are
// the byte's bits that the row's operand classes fill.
const OPCODE* decode_opcode(unsigned byte);
const OPCODE* find_m80_code(std::string_view nam);  // the M80 dialect's own words
extern const OPCODE* const opctbl_begin;
extern const OPCODE* const opctbl_end;
extern const OPCODE* const oprtbl_begin;
extern const OPCODE* const oprtbl_end;
extern const OPCODE* const mactbl_begin;
extern const OPCODE* const mactbl_end;
extern const OPCODE* const m80tbl_begin;
extern const OPCODE* const m80tbl_end;

// Character classes of words: `isalph` starts a word, `isalpnum` continues
// one. Bytes outside 0x21-0x7E are in no class.
constexpr bool isnum(int c) { return c >= '0' && c <= '9'; }
constexpr bool ishex(int c) { return isnum(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
inline constexpr unsigned char WORD_START = 1, WORD_PART = 2;
inline constexpr auto word_class = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; c++) {
    bool start = (c >= 0x40 && c <= 0x7E) || (c >= 0x23 && c <= 0x26) || c == '!' || c == '.' ||
                 c == ':' || c == '?';
    t[c] = start ? WORD_START | WORD_PART : isnum(c) ? WORD_PART : 0;
  }
  return t;
}();
constexpr bool isalph(int c) {
  return static_cast<unsigned>(c) < 256 && (word_class[static_cast<unsigned>(c)] & WORD_START);
}
constexpr bool isalpnum(int c) {
  return static_cast<unsigned>(c) < 256 && (word_class[static_cast<unsigned>(c)] & WORD_PART);
}
// A byte of a word as the reader hands words over: "!" ends a statement.
constexpr bool isword(int c) { return isalpnum(c) && c != '!'; }

// The radix that the last character of a number gives (B, O or Q, D, H, in
// either case), or 0 when it is none of those and the number is decimal.
constexpr int radix_suffix(int c) {
  switch (c | 0x20) {
    case 'b': return 2;
    case 'o':
    case 'q': return 8;
    case 'd': return 10;
    case 'h': return 16;
    default: return 0;
  }
}

}  // namespace morvik
