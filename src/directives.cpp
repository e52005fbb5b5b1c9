// The directives: data (DB, DW, DS), location (ORG), end (END), symbol
// definition (EQU, SET), conditional assembly (IF, ELSE, ENDIF), inclusion
// (INCL), listing control (PAGE, TITLE, LIST) and console messages (PRINT).
// Each is one case of pseudo_op, selected by the row's directive number.
#include <algorithm>

#include "morvik.h"

namespace morvik {

namespace {
enum Directive : u16 {
  DIR_DB = 1,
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
  DIR_MACLIB,
  DIR_ACCEPT,      // --m80: .8080, ASEG, NAME ask for what is done anyway
  DIR_RELOCATING,  // --m80: a word of relocatable code
};

u16 kind_of(const TOKEN* t) { return t->attr & KIND_MASK; }

bool out_of_byte_range(u16 v) { return v >= 0x0100 && v < 0xFF00; }

char hex_digit(unsigned d) { return "0123456789abcdef"[d & 15]; }
}  // namespace

// Appends one object byte; a statement may produce any number of them.
void Assembler::put_obj(u16 v) {
  if (bytes >= obj.size()) obj.resize(obj.size() * 2);
  obj[bytes++] = v;
}

// "P": an operand that needs its value now uses a symbol defined further on.
void Assembler::forward_error() { error(DIAG_P_FORWARD, fwd_at, {fwd_sym}); }

void Assembler::do_db() {
  do_label();
  for (;;) {
    TOKEN* t = lex();
    u16 v = 0;
    if (kind_of(t) == KIND_COMMA) {
      unlex();  // an empty item
    } else {
      bool alone = false;
      if (kind_of(t) == KIND_STRING) {
        trash();
        int c = popc();
        pushc(c);
        alone = c == ',' || c == '\n';
      }
      if (alone) {
        for (char ch : t->sval) put_obj(static_cast<unsigned char>(ch));
        if ((lex()->attr & KIND_MASK) != KIND_COMMA) return;
        continue;
      }
      unlex();
      v = expr();
      if (out_of_byte_range(v)) error(DIAG_V_BYTE, cur.expr_at, {{}, v}), v = 0;
    }
    put_obj(v & 0xFF);
    if ((lex()->attr & KIND_MASK) != KIND_COMMA) return;
  }
}

void Assembler::do_dw() {
  do_label();
  for (;;) {
    TOKEN* t = lex();
    unlex();
    u16 v = kind_of(t) == KIND_COMMA ? 0 : expr();
    put_obj(v & 0xFF);
    put_obj(v >> 8);
    if ((lex()->attr & KIND_MASK) != KIND_COMMA) return;
  }
}

// Pushes the file `name` on the source stack, "V" when it does not open. A
// library (MACLIB) is found by its name in any letter case. `at` is where
// the name stands in the line.
[[gnu::cold]] void Assembler::include(const std::string& name, bool library, std::size_t at) {
  if (++filesp == MAX_FILES) fatal_error("File Stack Overflow");
  // An output being written does not open as a source: reading it would
  // feed the run its own growing output.
  bool output = false;
  std::unique_ptr<SourceFile> f = open_include(name, library, &output);
  if (!f) {
    filesp--;
    error(output ? DIAG_V_INCL_OUTPUT : library ? DIAG_V_MACLIB : DIAG_V_INCL, at, {name});
  } else {
    inputs.emplace_back();
    inputs.back().src = std::move(f);
    chain_shown[inputs.size() - 1] = false;
  }
}

void Assembler::pseudo_op() {
  switch (opcod->valu) {
    case DIR_DB: do_db(); break;
    case DIR_DW: do_dw(); break;

    case DIR_DS: {
      do_label();
      u16 n = expr();
      if (opts.m80 && !forwd && ds_fill(n)) break;
      u16 v = static_cast<u16>(n + pc);
      if (forwd) {
        forward_error();
      } else {
        if (pass == 2) objw.bin.reserve_to(std::min(0x10000u, unsigned{pc} + n));
        pc = v;
        if (pass == 2) objw.seek(pc);
      }
      break;
    }

    case DIR_ORG: {
      u16 v = expr();
      if (forwd) {
        forward_error();
      } else {
        address = pc = v;
        if (pass == 2) objw.seek(pc);
      }
      do_label();
      break;
    }

    case DIR_END:
      do_label();
      if (filesp != 0) {  // END is ignored inside an included file
        listhex = 0;
        error(DIAG_STAR_INCLUDED, cur.op_at);
        break;
      }
      eject = done = 1;
      if (pass == 2) {
        TOKEN* t = lex();
        if (kind_of(t) != KIND_END) {
          unlex();
          address = expr();
          objw.set_start(address);
        }
      }
      if (ifsp != 0) error(DIAG_I_END_OPEN, cur.op_at, {{}, static_cast<unsigned>(ifsp)});
      break;

    case DIR_EQU: {
      if (label.empty()) {
        error(DIAG_L_NO_NAME, cur.op_at);
        break;
      }
      if (pass == 1) {
        SYMBOL* sp = symbols.new_symbol(label);
        if (sp->attr == 0) {
          sp->attr = SYM_PENDING | KIND_VALUE;
          address = expr();
          if (!forwd) sp->valu = address;
        }
      } else {
        SYMBOL* sp = symbols.find_symbol(label);
        if (!sp) {
          error(DIAG_P_SYMBOL, cur.stmt_start, {label});
          break;
        }
        sp->attr = KIND_VALUE;
        address = expr();
        if (forwd) forward_error();
        if (sp->valu != address) error(DIAG_M_EQU, cur.stmt_start, {label, sp->valu, address});
      }
      break;
    }

    case DIR_SET: {
      if (label.empty()) {
        error(DIAG_L_NO_NAME, cur.op_at);
        break;
      }
      if (pass == 1) {
        SYMBOL* sp = symbols.new_symbol(label);
        if (sp->attr == 0 || (sp->attr & SYM_REDEFINABLE)) {
          sp->attr = SYM_PENDING | SYM_REDEFINABLE | KIND_VALUE;
          address = expr();
          if (!forwd) sp->valu = address;
        }
      } else {
        SYMBOL* sp = symbols.find_symbol(label);
        if (!sp) {
          error(DIAG_P_SYMBOL, cur.stmt_start, {label});
          break;
        }
        address = expr();
        if (forwd) {
          forward_error();
        } else if (sp->attr & SYM_REDEFINABLE) {
          sp->attr = SYM_REDEFINABLE | KIND_VALUE;
          sp->valu = address;
        } else {
          error(DIAG_M_SET, cur.stmt_start, {label});
        }
      }
      break;
    }

    case DIR_IF:
      if (++ifsp == MAX_IF_DEPTH) fatal_error("If Stack Overflow");
      if (off && (opts.mac || opts.m80)) {  // in a branch not taken only the nesting counts
        ifstack[ifsp] = 0;
        listhex = 0;
        flush();
        break;
      }
      macro.nul_ok = expsp > 0;
      address = expr();
      macro.nul_ok = 0;
      if (forwd) {
        forward_error();
        address = 1;  // counts as true
      }
      if (off) {
        ifstack[ifsp] = 0;
        listhex = 0;
      } else if (address) {
        ifstack[ifsp] = 1;
      } else {
        ifstack[ifsp] = -1;
        off = 1;
      }
      break;

    case DIR_ELSE:
      listhex = 0;
      if (ifsp <= macro.if_floor) {  // no IF open, or only one that an expansion did not open
        error(ifsp == 0 ? DIAG_I_ELSE : DIAG_I_EXP_ELSE, cur.op_at, {expansion_name()});
        break;
      }
      ifstack[ifsp] = -ifstack[ifsp];
      off = ifstack[ifsp] != 1;
      break;

    case DIR_ENDIF:
      listhex = 0;
      if (ifsp <= macro.if_floor) {
        error(ifsp == 0 ? DIAG_I_ENDIF : DIAG_I_EXP_ENDIF, cur.op_at, {expansion_name()});
        break;
      }
      ifsp--;
      off = ifstack[ifsp] != 1;
      break;

    case DIR_INCL: {
      listhex = 0;
      do_label();
      TOKEN* t = lex();
      if (kind_of(t) != KIND_STRING) {
        error(DIAG_S_INCL, cur.tok_at);
        break;
      }
      include(t->sval, false, cur.tok_at);
      break;
    }

    case DIR_MACLIB: {  // MACLIB NAME: the file NAME.LIB, its name in any case
      listhex = 0;
      do_label();
      trash();
      int c = popc();
      std::size_t at = c == '\n' ? cur.eol_at : source->at - 1;  // where the name starts
      std::string name;
      for (; c != ' ' && c != '\n'; c = popc()) name.push_back(static_cast<char>(c));
      if (name.empty()) {
        error(DIAG_S_MACLIB, at);
        break;
      }
      include(name + ".LIB", true, at);
      break;
    }

    case DIR_PAGE: {
      listhex = 0;
      do_label();
      TOKEN* t = lex();
      if (kind_of(t) != KIND_END) {
        unlex();
        pagelen = expr();
        if (pagelen == 1 || pagelen == 2) {
          error(DIAG_V_PAGE, cur.expr_at, {{}, pagelen});
          pagelen = 0;
        }
      }
      eject = 1;
      break;
    }

    case DIR_TITLE: {
      listhex = 0;
      do_label();
      TOKEN* t = lex();
      if (kind_of(t) == KIND_END)
        title.clear();
      else if (kind_of(t) == KIND_STRING)
        title = t->sval;
      else
        error(DIAG_S_TITLE, cur.tok_at);
      break;
    }

    case DIR_LIST: {
      listhex = 0;
      do_label();
      TOKEN* t = lex();
      if (t->sval == "ON")
        liston = 1;
      else if (t->sval == "OFF")
        liston = 0;
      else
        error(DIAG_S_LIST, cur.tok_at);
      break;
    }

    case DIR_PRINT: {
      listhex = 0;
      do_label();
      TOKEN* t = lex();
      if (pass != 2) break;
      if (kind_of(t) == KIND_STRING) {
        console.say(t->sval);
        console.say("\n");
      } else if (kind_of(t) == KIND_VALUE) {
        char v[8] = {' ',
                     '=',
                     ' ',
                     hex_digit(t->valu >> 12),
                     hex_digit(t->valu >> 8),
                     hex_digit(t->valu >> 4),
                     hex_digit(t->valu),
                     '\n'};
        console.say(t->sval);
        console.say(std::string_view(v, 8));
      }
      break;
    }

    case DIR_ACCEPT:
      listhex = 0;
      do_label();
      flush();
      break;

    case DIR_RELOCATING: error(DIAG_O_RELOCATING, cur.op_at); break;

    default: break;
  }
}

}  // namespace morvik
