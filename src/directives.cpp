// The directives: data (DB, DW, DS), location (ORG), end (END), symbol
// definition (EQU, SET), conditional assembly (IF, ELSE, ENDIF), inclusion
// (INCL), listing control (PAGE, TITLE, LIST) and console messages (PRINT).
// Each is one function, picked by the row's directive number.
#include <algorithm>
#include <array>

#include "morvik.h"

namespace morvik {

namespace {
u16 kind_of(const TOKEN* t) { return t->attr & KIND_MASK; }

bool out_of_byte_range(u16 v) { return v >= 0x0100 && v < 0xFF00; }
}  // namespace

// Appends one object byte; a statement may produce any number of them.
void Assembler::put_obj(u16 v) {
  if (bytes >= obj.size()) obj.resize(obj.size() * 2);
  obj[bytes++] = v;
}

// "P": an operand that needs its value now uses a symbol defined further on.
void Assembler::forward_error() { error(DIAG_P_FORWARD, fwd_at, {fwd_sym}); }

namespace {
// How the count of a DB or DW statement's bytes takes each byte outside a
// string: passed over, an end of the statement, a quote, a comma, or other.
enum ItemByte : unsigned char { IB_SKIP, IB_END, IB_QUOTE, IB_COMMA, IB_OTHER };
constexpr auto kItemByte = [] {
  std::array<ItemByte, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = c == '\n' || c == ';' || c == '!' ? IB_END
           : c == '\'' || c == '"'           ? IB_QUOTE
           : c == ','                        ? IB_COMMA
           : c > ' ' && c <= '~'             ? IB_OTHER
                                             : IB_SKIP;
  return t;
}();
}  // namespace

// The bytes of a DB (`strings`) or DW statement's operands, counted in the
// line without reading it, as pass 1 needs no value: each item runs to the
// next comma outside a string and gives `width` bytes, or with `strings` a
// string alone gives its characters (those popc returns inside it). The
// statement is left unread for skip_rest. Only where nothing of the operand
// field is pushed back or open.
std::size_t Assembler::data_bytes(std::size_t width, bool strings) const {
  const SourceFile& f = *source;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(f.line.data());
  std::size_t n = f.line.size(), i = f.at, total = 0;
  auto at = [&](std::size_t k) { return k < n ? kItemByte[p[k]] : IB_END; };
  for (;;) {
    while (at(i) == IB_SKIP) i++;
    if (strings && at(i) == IB_QUOTE) {
      unsigned char q = p[i];
      std::size_t j = i + 1, len = 0;
      for (; j < n && p[j] != q && p[j] != '\n'; j++)
        if ((p[j] >= ' ' && p[j] <= '~') || p[j] == '\t') len++;
      bool closed = j < n && p[j] == q;
      std::size_t k = closed ? j + 1 : j;
      while (closed && at(k) == IB_SKIP) k++;
      if (!closed || at(k) == IB_END || at(k) == IB_COMMA) {  // the string alone
        total += len;
        if (!closed || at(k) == IB_END) return total;
        i = k + 1;
        continue;
      }
    }
    total += width;  // an expression, up to the next comma outside a string
    for (;;) {
      ItemByte b = at(i);
      if (b == IB_END) return total;
      if (b == IB_COMMA) break;
      if (b == IB_QUOTE) {
        unsigned char q = p[i++];
        while (i < n && p[i] != q && p[i] != '\n') i++;
        if (i == n || p[i] == '\n') return total;  // the line's end closes it
      }
      i++;
    }
    i++;
  }
}

void Assembler::do_db() {
  do_label();
  if (pass == 1 && fused && !cur.oldc && !cur.eol && !cur.quote) {
    bytes = data_bytes(1, true);
    return;
  }
  for (;;) {
    if (opts.mac) dollar_off = mac_item_dollar();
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
  if (pass == 1 && fused && !cur.oldc && !cur.eol && !cur.quote) {
    bytes = data_bytes(2, false);
    return;
  }
  for (;;) {
    if (opts.mac) dollar_off = mac_item_dollar();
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
[[gnu::cold]] void Assembler::include(const std::string& name, bool library, std::size_t at,
                                      Diag missing) {
  if (++filesp == MAX_FILES) fatal_error(FATAL_FILE_STACK);
  // An output being written does not open as a source: reading it would
  // feed the run its own growing output.
  bool output = false;
  std::unique_ptr<SourceFile> f = open_include(name, library, &output);
  if (!f) {
    filesp--;
    error(output ? DIAG_V_INCL_OUTPUT : missing, at, {name});
  } else {
    inputs.emplace_back();
    inputs.back().src = std::move(f);
    chain_shown[inputs.size() - 1] = false;
  }
}

// The directive of the statement: its row's number picks its function.
void Assembler::pseudo_op() {
  using Fn = void (Assembler::*)();
  static constexpr auto run = [] {
    std::array<Fn, DIR_COUNT> t{};
    t[DIR_DB] = &Assembler::do_db;
    t[DIR_DS] = &Assembler::do_ds;
    t[DIR_DW] = &Assembler::do_dw;
    t[DIR_ELSE] = &Assembler::do_else;
    t[DIR_END] = &Assembler::do_end;
    t[DIR_ENDIF] = &Assembler::do_endif;
    t[DIR_EQU] = &Assembler::do_equ;
    t[DIR_IF] = &Assembler::do_if;
    t[DIR_INCL] = &Assembler::do_incl;
    t[DIR_ORG] = &Assembler::do_org;
    t[DIR_PAGE] = &Assembler::do_page;
    t[DIR_SET] = &Assembler::do_set;
    t[DIR_TITLE] = &Assembler::do_title;
    t[DIR_LIST] = &Assembler::do_list;
    t[DIR_PRINT] = &Assembler::do_print;
    t[DIR_MACLIB] = &Assembler::do_maclib;
    t[DIR_ACCEPT] = &Assembler::do_m80_accept;
    t[DIR_RELOCATING] = &Assembler::do_relocating;
    for (u16 d = DIR_IF1; d <= DIR_IFE; d++) t[d] = &Assembler::do_m80_if;
    t[DIR_PRINTX] = &Assembler::do_printx;
    for (u16 d = DIR_XLIST; d <= DIR_XALL; d++) t[d] = &Assembler::do_m80_listing;
    t[DIR_INCLUDE] = &Assembler::do_include;
    t[DIR_IFIDN] = t[DIR_IFDIF] = &Assembler::do_m80_if;
    t[DIR_COMMENT] = &Assembler::do_comment;
    return t;
  }();
  if (Fn f = opcod->valu < DIR_COUNT ? run[opcod->valu] : nullptr) (this->*f)();
}

// DS: reserves its operand's count of bytes (with --m80, DS n,fill fills
// them).
void Assembler::do_ds() {
  do_label();
  u16 n = expr();
  if (opts.m80 && !forwd && ds_fill(n)) return;
  u16 v = static_cast<u16>(n + pc);
  if (forwd) {
    forward_error();
  } else {
    if (pass == 2) objw.bin.reserve_to(std::min(0x10000u, unsigned{pc} + n));
    pc = v;
    if (pass == 2) objw.seek(pc);
  }
}

// ORG: the location counter, and the label, take the operand's value.
void Assembler::do_org() {
  u16 v = expr();
  if (forwd) {
    forward_error();
  } else {
    address = pc = v;
    if (pass == 2) objw.seek(pc);
  }
  do_label();
}

// END: the last statement of the main file; its operand is the start address.
void Assembler::do_end() {
  do_label();
  if (filesp != 0) {  // END is ignored inside an included file
    listhex = 0;
    error(DIAG_STAR_INCLUDED, cur.op_at);
    return;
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
}

// EQU and SET name the value of their operand.
void Assembler::do_equ() {
  if (label.empty())
    error(DIAG_L_NO_NAME, cur.op_at);
  else
    define_symbol(DEF_EQU, label);
}

void Assembler::do_set() {
  if (label.empty())
    error(DIAG_L_NO_NAME, cur.op_at);
  else
    define_symbol(DEF_SET, label);
}

// IF opens a level that assembles when its operand is not 0; a forward
// reference counts as true. Inside a skipped level every level is skipped.
void Assembler::do_if() {
  if (++ifsp == MAX_IF_DEPTH) fatal_error(FATAL_IF_STACK);
  if (off && skip_unread()) {  // in a branch not taken only the nesting counts
    ifstack[ifsp] = 0;
    listhex = 0;
    flush();
    return;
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
}

void Assembler::do_else() {
  listhex = 0;
  if (ifsp <= macro.if_floor) {  // no IF open, or only one that an expansion did not open
    error(ifsp == 0 ? DIAG_I_ELSE : DIAG_I_EXP_ELSE, cur.op_at, {expansion_name()});
    return;
  }
  ifstack[ifsp] = -ifstack[ifsp];
  off = ifstack[ifsp] != 1;
}

void Assembler::do_endif() {
  listhex = 0;
  if (ifsp <= macro.if_floor) {
    error(ifsp == 0 ? DIAG_I_ENDIF : DIAG_I_EXP_ENDIF, cur.op_at, {expansion_name()});
    return;
  }
  ifsp--;
  off = ifstack[ifsp] != 1;
}

// INCL 'NAME': the file's statements follow.
void Assembler::do_incl() {
  listhex = 0;
  do_label();
  TOKEN* t = lex();
  if (kind_of(t) != KIND_STRING) {
    error(DIAG_S_INCL, cur.tok_at);
    return;
  }
  include(t->sval, false, cur.tok_at, DIAG_V_INCL);
}

// PAGE: a new page; with an operand, the page length from here on (0: no paging).
void Assembler::do_page() {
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
}

// TITLE 'TEXT': the heading of the pages that follow; no operand clears it.
void Assembler::do_title() {
  listhex = 0;
  do_label();
  TOKEN* t = lex();
  if (kind_of(t) == KIND_END)
    title.clear();
  else if (kind_of(t) == KIND_STRING)
    title = t->sval;
  else
    error(DIAG_S_TITLE, cur.tok_at);
}

// LIST ON, LIST OFF: the listing of the statements that follow.
void Assembler::do_list() {
  listhex = 0;
  do_label();
  TOKEN* t = lex();
  if (t->text == "ON")
    liston = 1;
  else if (t->text == "OFF")
    liston = 0;
  else
    error(DIAG_S_LIST, cur.tok_at);
}

// PRINT: in pass 2, a string on the console, or a symbol with its value.
void Assembler::do_print() {
  listhex = 0;
  do_label();
  TOKEN* t = lex();
  if (pass != 2) return;
  if (kind_of(t) == KIND_STRING) {
    console.say(t->sval);
    console.say("\n");
  } else if (kind_of(t) == KIND_VALUE) {
    char v[8] = {' ', '=', ' ', 0, 0, 0, 0, '\n'};
    put_hex4(v + 3, t->valu, hex_lower);
    console.say(t->text);
    console.say(std::string_view(v, 8));
  }
}

}  // namespace morvik
