// The M80 dialect (--m80), for CP/M sources written for M80 in its absolute
// .8080 mode. Each of its rules is a function here, called where the base
// rule is applied:
//   names        a name is read in upper case, every character kept
//                (m80_word), also in -D names and in macro bodies
//   labels       a label starts in the first column; a colon ends it, so the
//                opcode may follow at once; it may be spelled like an
//                instruction (DAA:)
//   words        its own words (m80tbl in keywords.cpp): DEFL is SET; .8080,
//                ASEG and NAME are accepted; the words of relocatable code
//                are refused by name
//   DS           DS n,fill reserves n bytes holding the fill byte
//   skipping     a branch not taken is not read: only the nesting of IF,
//                ELSE and ENDIF counts there (the MAC dialect's rule too)
//   files        a CPM_EOF byte ends the file it is in (SourceFile::cpm_text)
// Each function stays out of line, so that the base dialect's statement loop
// stays as the base rules alone make it.
#include "morvik.h"

namespace morvik {

// A word as the M80 dialect reads it: in upper case, every character kept.
[[gnu::noinline]] void m80_word(std::string& s) {
  for (char& ch : s) ch = static_cast<char>(upper(static_cast<unsigned char>(ch)));
}

// A word of a macro body against a parameter or local name, which m80_word
// has read.
bool m80_same_name(std::string_view w, std::string_view name) { return same_nocase(w, name); }

// The label field from its first character `c`: a name in the first column,
// ended by a colon (initcrc:push psw) or a blank. Only registers and
// operators are refused, so a label may be spelled like an instruction.
[[gnu::noinline]] void Assembler::m80_label(int c, std::size_t& at) {
  if (c == ' ' || c == '\n') {
    pushc(c);
    return;
  }
  at = source->at - 1;
  if (!isalph(c)) {
    error(DIAG_L_START, at);
    while (c != ' ' && c != '\n') c = popc();
    return;
  }
  while (isalpnum(c) && c != ':') {
    label.push_back(static_cast<char>(c));
    c = popc();
  }
  if (c != ':') pushc(c);
  m80_word(label);
  if (find_operator(label)) {
    error(DIAG_L_RESERVED, at, {label});
    label.clear();
  }
}

// The words that only the dialect knows.
const OPCODE* Assembler::m80_directive(std::string_view w) const {
  return opts.m80 ? find_m80_code(w) : nullptr;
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

// .8080, ASEG, NAME: they ask for what MORVIK does anyway, absolute 8080
// code; their operands are not read.
void Assembler::do_m80_accept() {
  listhex = 0;
  do_label();
  flush();
}

// .Z80, CSEG, DSEG, PUBLIC, EXTRN, ...: relocatable code or Z80 mnemonics,
// which MORVIK does not write.
void Assembler::do_relocating() { error(DIAG_O_RELOCATING, cur.op_at); }

// In both dialects a quote doubled inside a string is one quote of its text
// ('Can''t'): true when the quote just read is followed by the same one,
// which is then read too.
[[gnu::cold]] bool Assembler::doubled_quote(int q) {
  int n = popc();
  if (n == q) return true;
  pushc(n);
  return false;
}

// In both dialects a branch not taken is not read: its IF operands are not
// evaluated and an unknown opcode there is no error.
bool Assembler::skip_unread() const { return opts.mac || opts.m80; }

}  // namespace morvik
