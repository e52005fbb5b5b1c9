// MORVIK: error cases, their messages and the records that -e prints (diagnostics.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "keywords.h"

namespace morvik {

// ---------------------------------------------------------------- diagnostics
// Every case of a statement error is a row of diag_table: the listing's
// letter and the message that -e prints. In a message, {t} is the token at
// the fault and {c} its first character, {s} a name given by the caller, {v}
// and {w} values in hex, {n} the first value in decimal, {op} the opcode.
// The first fifteen rows are the letters themselves, for error(char).
enum Diag : unsigned char {
  DIAG_STAR,
  DIAG_QUOTE,
  DIAG_PAREN,
  DIAG_D,
  DIAG_E,
  DIAG_I,
  DIAG_L,
  DIAG_M,
  DIAG_O,
  DIAG_P,
  DIAG_R,
  DIAG_S,
  DIAG_T,
  DIAG_U,
  DIAG_V,
  DIAG_FIRST_CASE,
  DIAG_STAR_NO_END = DIAG_FIRST_CASE,
  DIAG_STAR_INCLUDED,
  DIAG_QUOTE_OPEN,
  DIAG_PAREN_OPEN,
  DIAG_PAREN_EXTRA,
  DIAG_D_DIGIT,
  DIAG_E_MISSING,
  DIAG_E_NOT_UNARY,
  DIAG_E_NO_OPERATOR,
  DIAG_E_NOT_BINARY,
  DIAG_E_SHIFT,
  DIAG_E_DIV_ZERO,
  DIAG_I_ELSE,
  DIAG_I_ENDIF,
  DIAG_I_END_OPEN,
  DIAG_L_START,
  DIAG_L_RESERVED,
  DIAG_L_CONDITIONAL,
  DIAG_L_NO_NAME,
  DIAG_M_LABEL,
  DIAG_M_EQU,
  DIAG_M_SET,
  DIAG_O_UNKNOWN,
  DIAG_P_LABEL,
  DIAG_P_SYMBOL,
  DIAG_P_FORWARD,
  DIAG_R_CLASS,
  DIAG_R_MOV_MM,
  DIAG_S_OPCODE,
  DIAG_S_NOT_REGISTER,
  DIAG_S_NO_REGISTER,
  DIAG_S_NO_COMMA,
  DIAG_S_NO_SECOND,
  DIAG_S_REGISTER,
  DIAG_S_INCL,
  DIAG_S_TITLE,
  DIAG_S_LIST,
  DIAG_T_EXTRA,
  DIAG_U_UNDEFINED,
  DIAG_V_BYTE,
  DIAG_V_RST,
  DIAG_V_PORT,
  DIAG_V_INCL,
  DIAG_V_INCL_OUTPUT,
  DIAG_V_PAGE,
  // the macro language and -u
  DIAG_I_ENDM,
  DIAG_I_DEF_END,
  DIAG_I_DEF_EOF,
  DIAG_I_EXP_IF,
  DIAG_I_EXP_ELSE,
  DIAG_I_EXP_ENDIF,
  DIAG_L_MACRO_NAME,
  DIAG_L_MACRO_NONAME,
  DIAG_O_UNDOC,
  DIAG_P_PERCENT,
  DIAG_S_PARAM,
  DIAG_S_PARAM_RESERVED,
  DIAG_S_BRACKET,
  DIAG_S_LOCAL,
  DIAG_S_EXITM,
  DIAG_S_IRP,
  DIAG_T_ARGS,
  // the MAC dialect
  DIAG_E_LONG_STRING,
  DIAG_L_MNEMONIC,
  DIAG_S_MACLIB,
  DIAG_V_MACLIB,
  DIAG_COUNT
};

struct DiagRow {
  char letter;
  const char* message;
};
extern const DiagRow diag_table[DIAG_COUNT];

// What a message names besides the token at the fault.
struct DiagArgs {
  std::string_view s;  // {s}
  unsigned v = 0;      // {v}, {n}
  unsigned w = 0;      // {w}
};

// Where the input holding a diagnostic was entered from.
struct DiagFrame {
  enum Kind : unsigned char { INCLUDE, EXPANSION } kind = INCLUDE;
  std::string file;
  unsigned line = 0;
  std::string name;  // the macro, for an expansion
};

// One error of pass 2, or the fatal error that ended a statement.
struct Diagnostic {
  std::string file;  // the name as opened
  unsigned line = 0;
  unsigned column = 0;  // the byte at fault, from 1
  char letter = 0;      // the listing's letter; 0 for a fatal error
  std::string message;
  std::string text;                // the statement as listed, without its line end
  unsigned text_column = 1;        // the column of text's first byte
  std::vector<DiagFrame> context;  // innermost first
};

// The lines -e prints for `d`: its context lines (when `with_context`), the
// GNU-style header, and the statement with a caret under the fault.
std::string format_diagnostic(const Diagnostic& d, bool with_context);

}  // namespace morvik
