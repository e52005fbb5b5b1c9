// The statement assembler: label field, opcode field, conditional skipping,
// dispatch to the encoder, the directives or the macro language, and the
// check for left-over text. While a macro body is being defined, statements
// go to record_line instead.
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
  if (c != ' ' && c != '\n') {
    label_at = source->at - 1;
    if (opts.mac) {
      mac_label(c, label_at);
    } else if (isalph(c)) {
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
  trash();
  opcod = nullptr;
  c = popc();
  if (c != '\n') {
    cur.op_at = source->at - 1;
    if (!isalph(c)) {
      error(DIAG_S_OPCODE, cur.op_at);
    } else {
      // An instruction's name is looked up where it lies: nothing reads it
      // again. Other words are kept in the token for the directives and
      // the macro language, and the MAC dialect reads its words its way.
      std::string_view w = opts.mac ? std::string_view() : word_in_line(c);
      if (w.empty()) {
        word_from(c, token.sval);
        w = token.sval;
      }
      opcod = find_code(w, opts.undocumented);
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

// The label field of the MAC dialect, from its first character `c`: a "*"
// makes the line a comment; a colon ends the label, so the opcode may follow
// it at once (NEXT:MOV A,B); an instruction mnemonic is a value, no label.
// Kept out of asm_line so that the base dialect's statement loop stays as
// small as it was.
[[gnu::noinline]] void Assembler::mac_label(int c, std::size_t at) {
  if (c == '*') return comment();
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
  mac_word(label);
  if (find_operator(label)) {
    error(DIAG_L_RESERVED, at, {label});
    label.clear();
  } else if (find_instruction(label, opts.undocumented)) {
    error(DIAG_L_MNEMONIC, at, {label});
    label.clear();
  }
}

// An opcode field that opctbl does not name: a directive of the MAC dialect,
// a word of the macro language or a macro (true: the statement is done), or
// error "O". Out of line, so that asm_line stays small.
[[gnu::cold]] bool Assembler::no_code() {
  if (opts.mac && (opcod = find_mac_code(token.sval))) return false;
  if (macro_statement()) return true;  // assembled there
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
