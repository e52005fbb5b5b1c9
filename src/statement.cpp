// The statement assembler: label field, opcode field, conditional skipping,
// dispatch to the encoder, the directives or the macro language, and the
// check for left-over text. While a macro body is being defined, statements
// go to record_line instead.
#include <array>

#include "morvik.h"

namespace morvik {

namespace {
// How the one scan of a plain instruction takes each byte of the label and opcode fields.
enum FieldByte : unsigned char {
  FB_OTHER,  // ends a word
  FB_BLANK,  // a blank or a tab
  FB_START,  // starts a word and goes on in it (isalph)
  FB_WORD,   // goes on in a word (a digit)
  FB_SKIP,   // a byte the reader passes over: the scan gives way
};
constexpr auto kFieldByte = [] {
  std::array<FieldByte, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = c == ' ' || c == '\t'               ? FB_BLANK
           : isword(c) && isalph(c)            ? FB_START
           : isword(c)                         ? FB_WORD
           : (c < ' ' || c > '~') && c != '\n' ? FB_SKIP
                                               : FB_OTHER;
  return t;
}();
// Each byte that goes on in a word (FB_START, FB_WORD) in upper case, and 0
// for every other byte.
constexpr auto kWordUpper = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = static_cast<unsigned char>(isword(c) ? upper(c) : 0);
  return t;
}();
}  // namespace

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
  if (m80_comment) [[unlikely]]
    return m80_comment_line();
  if (fused && scan_instruction()) return;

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
      cur.op_read = true;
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

// A plain instruction statement, its label and opcode fields read in one
// scan of the line; then the label and the operands are taken as asm_line
// takes them. The fields must lie whole in a line that ends with '\n': an
// optional label that starts with a letter, blanks or tabs, and an
// instruction's name followed by anything but a byte the reader passes
// over. Anything else, and a reserved label or a statement being skipped,
// is left as it was for asm_line (false).
bool Assembler::scan_instruction() {
  SourceFile& f = *source;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(f.line.data());
  std::size_t n = f.line.size(), i = f.at;
  // The line's '\n' ends every run of the scan, which therefore reads no
  // byte past it; a line without one is left to asm_line.
  if (i >= n || p[n - 1] != '\n') return false;
  auto at = [&](std::size_t k) { return kFieldByte[p[k]]; };
  if (at(i) != FB_BLANK) {
    if (at(i) != FB_START) return false;
    while (kWordUpper[p[i]]) i++;
  }
  std::string_view name(f.line.data() + f.at, i - f.at);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (pass == 1 && !name.empty()) symbols.prefetch(name);  // pass 1 makes it below
  std::size_t label_end = i;
  while (at(i) == FB_BLANK) i++;
  if (i == label_end || at(i) != FB_START) return false;
  std::size_t op = i;
  std::uint64_t key = 0;
  for (unsigned u; (u = kWordUpper[p[i]]) != 0; i++) key = key << 8 | u;
  if (at(i) == FB_SKIP || i - op > KEY_BYTES) return false;
  const OPCODE* row = find_code_key(key << 8 * (KEY_BYTES - (i - op)), opts.undocumented);
  if (!row || (row->attr & OP_DIRECTIVE) || off) return false;
  if (!name.empty() && find_operator(name)) return false;

  f.at = i;
  cur.op_at = op;
  cur.op_read = true;
  opcod = row;
  listhex = 1;
  if (!name.empty()) define_symbol(DEF_LABEL, name, pc);
  normal_op();
  std::size_t rest = skip_rest();
  if (pass == 2 && rest != std::string_view::npos && errcode == ' ') error(DIAG_T_EXTRA, rest);
  return true;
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
    cur.op_read = true;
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
  Diag d = find_code(token.sval, true) ? DIAG_O_UNDOC
           : find_mac_code(token.sval) ? DIAG_O_MAC
                                       : DIAG_O_UNKNOWN;
  error(d, cur.op_at);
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
