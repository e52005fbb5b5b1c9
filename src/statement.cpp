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
  dollar_off = 0;
  label.clear();
  if (macro.def_depth && record_line()) return;  // a line of a body being defined

  int c = popc();
  std::size_t label_at = cur.stmt_start;
  if (opts.mac || opts.m80) [[unlikely]] {
    if (dialect_fields(c, label_at)) return;  // a word of the macro language, or a macro
  } else {
    // Label field: a name in the first column, one trailing colon cut.
    if (c != ' ' && c != '\n') {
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
        // the macro language.
        std::string_view w = word_in_line(c);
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

// The label and opcode fields of the dialects (mac_label, m80_label): as in
// the base, but the label field may have read the operation's word, and the
// words are read the dialect's way. True when the statement is done (a word
// of the macro language, or a macro). Out of line, so that the base
// dialect's statement loop stays as the base rules alone make it.
[[gnu::noinline]] bool Assembler::dialect_fields(int c, std::size_t& label_at) {
  bool op_read = false;
  if (opts.mac)
    op_read = mac_label(c, label_at);
  else
    m80_label(c, label_at);
  opcod = nullptr;
  if (!op_read) {
    trash();
    c = popc();
    if (c == '\n') return false;
    cur.op_at = source->at - 1;
    if (!isalph(c)) {
      error(DIAG_S_OPCODE, cur.op_at);
      listhex = 1;
      bytes = 3;
      return false;
    }
    word_from(c, token.sval);
  }
  opcod = find_code(token.sval, opts.undocumented);
  // A directive that MAC lacks gives way to a macro of its name.
  if (opts.mac && opcod && mac_gives_way(opcod)) opcod = nullptr;
  if (!opcod && no_code()) {
    source = inputs.back().src.get();
    return true;
  }
  if (!opcod) {
    listhex = 1;
    bytes = 3;
  }
  return false;
}

// An opcode field that opctbl does not name: a directive of the MAC dialect,
// a word of the macro language or a macro (true: the statement is done), or
// error "O".
[[gnu::cold]] bool Assembler::no_code() {
  if ((opcod = mac_directive(token.sval))) return false;
  if ((opcod = m80_directive(token.sval))) return false;
  if (macro_statement()) return true;      // assembled there
  if (off && skip_unread()) return false;  // a branch not taken is not read
  error(find_code(token.sval, true) ? DIAG_O_UNDOC : DIAG_O_UNKNOWN, cur.op_at);
  return false;
}

// The label, if any, names pc.
void Assembler::do_label() {
  if (label.empty()) return;
  listhex = 1;
  define_symbol(DEF_LABEL, label, pc);
}

void Assembler::flush() { skip_rest(); }

}  // namespace morvik
