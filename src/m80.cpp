// The M80 dialect (--m80), for CP/M sources written for M80 in its absolute
// .8080 mode. Beside the rules it shares with the MAC dialect (a colon ends a
// label, names in any case, a branch not taken is not read), it has:
//   keywords.cpp    its own words (m80tbl): DEFL is SET; .8080, ASEG and NAME
//                   are accepted; the words of relocatable code are refused
//   lexer.cpp       names in upper case (m80_word), "$" kept in them
//   directives.cpp  DS n,fill reserves n bytes holding the fill byte
//   statement.cpp   a label may be spelled like an instruction (DAA:)
#include "morvik.h"

namespace morvik {

// A word as the M80 dialect reads it: in upper case, every character kept.
[[gnu::noinline]] void m80_word(std::string& s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
}

// DS n,fill: the n bytes are object bytes holding `fill`, as the linker
// writes them; the fill, like a DB item, may refer forward. False when no
// fill follows: the base rule reserves the room.
[[gnu::cold]] bool Assembler::ds_fill(u16 n) {
  if ((lex()->attr & KIND_MASK) != KIND_COMMA) {
    unlex();
    return false;
  }
  u16 v = expr();
  if (v >= 0x0100 && v < 0xFF00) error(DIAG_V_BYTE, cur.expr_at, {{}, v}), v = 0;
  for (unsigned i = 0; i < n; i++) put_obj(v & 0xFF);
  return true;
}

}  // namespace morvik
