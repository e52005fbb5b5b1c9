// The symbol file (-s): every symbol of the run with its final value (labels,
// EQU, the last value of a SET, -D names and LOCAL names), one a line, sorted
// by value and then by name, for debuggers and emulators. The default form is
// the one CP/M's symbolic debuggers load, "0100 START"; --symbols-format=equ
// writes "START EQU 0100H" lines that an assembler can include. It is written
// at the end of a run with no fatal error.
#include <algorithm>

#include "morvik.h"

namespace morvik {

[[gnu::cold]] void Assembler::write_symbols() {
  std::vector<const SYMBOL*> syms = symbols.sorted();  // by name
  std::stable_sort(syms.begin(), syms.end(),
                   [](const SYMBOL* a, const SYMBOL* b) { return a->valu < b->valu; });
  std::string s;
  s.reserve(syms.size() * 16);
  for (const SYMBOL* sp : syms) {
    if (opts.symbols_equ) {
      s.append(sp->sname);
      s.append(" EQU ");
      if (sp->valu >= 0xA000) s.push_back('0');  // a number starts with a digit
      append_hex4(s, sp->valu, hex_upper);
      s.push_back('H');
    } else {
      append_hex4(s, sp->valu, hex_upper);
      s.push_back(' ');
      s.append(sp->sname);
    }
    s.push_back('\n');
  }
  open_target(OUT_SYMBOLS, sym_name)->write(s);
  close_target(OUT_SYMBOLS);
}

}  // namespace morvik
