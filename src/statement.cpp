// The statement assembler: label field, opcode field, conditional skipping,
// dispatch to the encoder, the directives or the macro language, and the
// check for left-over text. While a macro body is being defined, statements
// go to record_line instead.
#include <cstring>

#include "morvik.h"

namespace morvik {

void Assembler::asm_line() {
  address = pc;
  bytes = 0;
  listhex = 0;
  forwd = 0;
  eject = 0;
  obj[0] = obj[1] = obj[2] = 0;
  label.clear();
  if (macro.def_depth && record_line()) return;  // a line of a body being defined

  // Label field: a name in the first column, one trailing colon cut.
  int c = popc();
  std::size_t label_at = cur.stmt_start;
  bool op_read = false;  // the dialect's label field has read the opcode's word
  if (opts.mac || opts.m80) {
    op_read = dialect_label(c, label_at);
  } else if (c != ' ' && c != '\n') {
    label_at = source->at - 1;
    if (isalph(c)) {
      word_from(c, label);
      if (!label.empty() && label.back() == ':') label.pop_back();
      if (find_operator(label)) {
        error(DIAG_L_RESERVED, label_at, {label});
        label.clear();
      }
    } else {
      error(DIAG_L_START, label_at);
      while (c != ' ' && c != '\n') c = popc();
    }
  }

  // Opcode field. A field that gives no row reserves three zero bytes.
  opcod = nullptr;
  if (!op_read) {
    trash();
    c = popc();
  }
  if (op_read || c != '\n') {
    if (!op_read) cur.op_at = source->at - 1;
    if (!op_read && !isalph(c)) {
      error(DIAG_S_OPCODE, cur.op_at);
    } else {
      // An instruction's name is looked up where it lies: nothing reads it
      // again. Other words are kept in the token for the directives and
      // the macro language, and the dialects read their words their way.
      std::string_view w = op_read || opts.mac || opts.m80 ? std::string_view() : word_in_line(c);
      if (w.empty()) {
        if (!op_read) word_from(c, token.sval);
        w = token.sval;
      }
      opcod = find_code(w, opts.undocumented);
      // A directive that MAC lacks gives way to a macro of its name.
      if (opcod && (opcod->attr & OP_NOT_MAC) && opts.mac && macro.defined.count(token.sval))
        opcod = nullptr;
      if ((!opcod || (opcod->attr & OP_DIRECTIVE)) && w.data() != token.sval.data())
        token.sval.assign(w);
      if (!opcod && no_code()) {  // a word of the macro language, or a macro
        source = inputs.back().src.get();
        return;
      }
    }
    if (!opcod) {
      listhex = 1;
      bytes = 3;
    }
  }

  if (opcod && (opcod->attr & OP_CONDITIONAL)) {
    if (!label.empty()) error(DIAG_L_CONDITIONAL, label_at, {label});  // IF, ELSE, ENDIF
  } else if (off) {
    listhex = 0;
    bytes = 0;
    flush();
    return;
  }

  if (!opcod) {
    do_label();
    flush();
  } else {
    listhex = 1;
    if (opcod->attr & OP_DIRECTIVE)
      pseudo_op();
    else
      normal_op();
    // Pass 1 comes here with every operand, and lists no letter.
    std::size_t at = skip_rest();
    if (pass == 2 && at != std::string_view::npos && errcode == ' ') error(DIAG_T_EXTRA, at);
  }
  source = inputs.back().src.get();
}

// The label field of the dialects, from its first character `c`; true when
// the word read is the opcode's (in token.sval, at cur.op_at). A colon ends
// a label, so the opcode may follow it at once (NEXT:MOV A,B). With --mac a
// "*" in the first column makes the line a comment and a "$" before "+", "-"
// or "*" a listing control, and the first word, in any column, is a label only when a colon
// follows it or when it is no operation (or names what MACRO, EQU or SET
// define); an instruction mnemonic is a value there, no label. With --m80 a
// label starts in the first column, and may be spelled like an instruction.
[[gnu::noinline]] bool Assembler::dialect_label(int c, std::size_t& at) {
  bool first_col = c != ' ' && c != '\n';
  if (first_col) at = source->at - 1;
  if (opts.mac && first_col && c == '*') {
    comment();
    return false;
  }
  if (opts.mac && first_col && c == '$' && source->at < source->line.size() &&
      std::string_view("+-*").find(source->line[source->at]) != std::string_view::npos) {
    listing_control();
    return false;
  }
  if (!first_col) {
    if (!opts.mac || c == '\n') {
      pushc(c);
      return false;
    }
    trash();
    c = popc();
    if (!isalph(c)) {
      pushc(c);
      return false;
    }
    at = source->at - 1;
  }
  if (!isalph(c)) {
    error(DIAG_L_START, at);
    while (c != ' ' && c != '\n') c = popc();
    return false;
  }
  while (isalpnum(c) && c != ':') {
    label.push_back(static_cast<char>(c));
    c = popc();
  }
  bool colon = c == ':';
  if (!colon) pushc(c);
  if (opts.mac) {
    mac_word(label);
    if (!colon && mac_is_operation(label, source->at - 1)) {
      token.sval.swap(label);
      label.clear();
      cur.op_at = at;
      at = cur.stmt_start;
      return true;
    }
  } else {
    m80_word(label);
  }
  if (find_operator(label)) {
    error(DIAG_L_RESERVED, at, {label});
    label.clear();
  } else if (opts.mac && find_instruction(label, opts.undocumented)) {
    error(DIAG_L_MNEMONIC, at, {label});
    label.clear();
  }
  return false;
}

// With --mac, whether the first word of a statement, not followed by a colon,
// is its operation: an instruction, a directive, a word of the macro language
// or a macro, unless the next word is MACRO, EQU or SET, which define the
// name in front of them (PRINT MACRO defines a macro PRINT).
// `after` is where the word ends in the line.
bool Assembler::mac_is_operation(const std::string& w, std::size_t after) {
  if (!find_code(w, opts.undocumented) && !find_mac_code(w) && !find_macro_word(w) &&
      !macro.defined.count(w))
    return false;
  std::string_view ln = source->line;
  std::size_t i = after;
  while (i < ln.size() && (ln[i] == ' ' || ln[i] == '\t')) i++;
  std::size_t from = i;
  while (i < ln.size() && isword(static_cast<unsigned char>(ln[i]))) i++;
  std::string_view next = ln.substr(from, i - from);
  for (const char* d : {"MACRO", "EQU", "SET"})
    if (next.size() == std::strlen(d) && ustrcmp(d, std::string(next).c_str()) == 0) return false;
  return true;
}

// A "$" line of the MAC dialect: listing controls, each a "+", "-" or "*"
// and a word. MACRO sets how expansions are listed (+ all their lines, * the
// lines with object bytes or an error letter, - none), PRINT switches the
// listing on (+) and off (-); the other words are accepted and do nothing.
void Assembler::listing_control() {
  for (;;) {
    trash();
    int c = popc();
    if (c == '\n') return;
    if (c != '+' && c != '-' && c != '*') continue;
    std::string w;
    pops(w);
    if (w == "MACRO")
      exp_listing = c == '+' ? EXP_ALL : c == '*' ? EXP_CODE : EXP_NONE;
    else if (w == "PRINT" && c != '*')
      liston = c == '+';
  }
}

// An opcode field that opctbl does not name: a directive of the MAC dialect,
// a word of the macro language or a macro (true: the statement is done), or
// error "O". Out of line, so that asm_line stays small.
[[gnu::cold]] bool Assembler::no_code() {
  if (opts.mac && (opcod = find_mac_code(token.sval))) return false;
  if (opts.m80 && (opcod = find_m80_code(token.sval))) return false;
  if (macro_statement()) return true;               // assembled there
  if (off && (opts.mac || opts.m80)) return false;  // a branch not taken is not read
  error(find_code(token.sval, true) ? DIAG_O_UNDOC : DIAG_O_UNKNOWN, cur.op_at);
  return false;
}

// Defines the label at pc in pass 1; checks it in pass 2.
void Assembler::do_label() {
  if (label.empty()) return;
  listhex = 1;
  if (pass == 1) {
    SYMBOL* sp = symbols.new_symbol(label);
    if (sp->attr == 0) {
      sp->attr = SYM_PENDING | KIND_VALUE;
      sp->valu = pc;
    }
  } else {
    SYMBOL* sp = symbols.find_symbol(label);
    if (!sp) {
      error(DIAG_P_LABEL, cur.stmt_start, {label});
    } else {
      sp->attr = KIND_VALUE;
      if (sp->valu != pc) error(DIAG_M_LABEL, cur.stmt_start, {label, sp->valu, pc});
    }
  }
}

void Assembler::flush() { skip_rest(); }

}  // namespace morvik
