// The directives: data (DB, DW, DS), location (ORG), end (END), symbol
// definition (EQU, SET), conditional assembly (IF, ELSE, ENDIF), inclusion
// (INCL), listing control (PAGE, TITLE, LIST) and console messages (PRINT).
// Each is one case of pseudo_op, selected by the row's directive number.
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
      if (out_of_byte_range(v)) error('V'), v = 0;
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
// library (MACLIB) is found by its name in any letter case.
void Assembler::include(const std::string& name, bool library) {
  if (++filesp == MAX_FILES) fatal_error("File Stack Overflow");
  std::string path = library ? files.find_nocase("", name) : name;
  // The listing or object file being written does not open as a source:
  // reading it would feed the run its own growing output.
  bool refuse = path.empty();
  for (const std::string& out : outputs)
    if (!refuse && !out.empty() && files.same_file(path, out)) refuse = true;
  filestk[filesp] = refuse ? nullptr : files.open_source(path);
  if (!filestk[filesp]) {
    filesp--;
    error('V');
    return;
  }
  filestk[filesp]->cpm_text = opts.mac;
}

void Assembler::pseudo_op() {
  switch (opcod->valu) {
    case DIR_DB: do_db(); break;
    case DIR_DW: do_dw(); break;

    case DIR_DS: {
      do_label();
      u16 v = static_cast<u16>(expr() + pc);
      if (forwd) {
        error('P');
      } else {
        pc = v;
        if (pass == 2) hexw.hseek(pc);
      }
      break;
    }

    case DIR_ORG: {
      u16 v = expr();
      if (forwd) {
        error('P');
      } else {
        address = pc = v;
        if (pass == 2) hexw.hseek(pc);
      }
      do_label();
      break;
    }

    case DIR_END:
      do_label();
      if (filesp != 0) {  // END is ignored inside an included file
        listhex = 0;
        error('*');
        break;
      }
      eject = done = 1;
      if (pass == 2) {
        TOKEN* t = lex();
        if (kind_of(t) != KIND_END) {
          unlex();
          address = expr();
          hexw.hseek(address);
        }
      }
      if (ifsp != 0) error('I');
      break;

    case DIR_EQU: {
      if (label.empty()) {
        error('L');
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
          error('P');
          break;
        }
        sp->attr = KIND_VALUE;
        address = expr();
        if (forwd) error('P');
        if (sp->valu != address) error('M');
      }
      break;
    }

    case DIR_SET: {
      if (label.empty()) {
        error('L');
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
          error('P');
          break;
        }
        address = expr();
        if (forwd) {
          error('P');
        } else if (sp->attr & SYM_REDEFINABLE) {
          sp->attr = SYM_REDEFINABLE | KIND_VALUE;
          sp->valu = address;
        } else {
          error('M');
        }
      }
      break;
    }

    case DIR_IF:
      if (++ifsp == MAX_IF_DEPTH) fatal_error("If Stack Overflow");
      address = expr();
      if (forwd) {
        error('P');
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
      if (ifsp == 0) {
        error('I');
        break;
      }
      ifstack[ifsp] = -ifstack[ifsp];
      off = ifstack[ifsp] != 1;
      break;

    case DIR_ENDIF:
      listhex = 0;
      if (ifsp == 0) {
        error('I');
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
        error('S');
        break;
      }
      include(t->sval, false);
      break;
    }

    case DIR_MACLIB: {  // MACLIB NAME: the file NAME.LIB, its name in any case
      listhex = 0;
      do_label();
      trash();
      std::string name;
      for (int c = popc(); c != ' ' && c != '\n'; c = popc()) name.push_back(static_cast<char>(c));
      if (name.empty()) {
        error('S');
        break;
      }
      include(name + ".LIB", true);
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
          pagelen = 0;
          error('V');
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
        error('S');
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
        error('S');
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

    default: break;
  }
}

}  // namespace morvik
