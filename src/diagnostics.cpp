// Diagnostics at three levels: a statement's error letter (the first one
// counts), a warning line that lets the run go on, and a fatal error that
// ends it with status 255.
//
// Each error site names its case (a row of diag_table) and the offset in the
// line where it found the fault. Only the first error of a statement counts,
// in the listing and in the count; in pass 2, when -e or a diagnostics
// collector asks for it, that error also becomes a Diagnostic. It waits for
// the end of the statement, whose text it shows, and then is printed
// GNU style on standard error (-e) and handed to the collector.
#include <algorithm>

#include "morvik.h"

namespace morvik {

constexpr DiagRow diag_table[MSG_COUNT] = {
    // the letters, for error(char)
    {'*', "missing or misplaced END"},
    {'"', "string not closed"},
    {'(', "unbalanced parentheses"},
    {'D', "bad digit in a number"},
    {'E', "bad expression"},
    {'I', "ELSE, ENDIF, ENDM or END out of nesting"},
    {'L', "bad label"},
    {'M', "symbol defined twice"},
    {'O', "unknown opcode"},
    {'P', "value not known in time (phase error)"},
    {'R', "register not allowed"},
    {'S', "syntax error"},
    {'T', "text left over after the operands"},
    {'U', "undefined symbol"},
    {'V', "value out of range"},
    // the cases
    {'*', "missing END at the end of the source"},                        // DIAG_STAR_NO_END
    {'*', "END in an included file is ignored"},                          // DIAG_STAR_INCLUDED
    {'"', "missing closing {c} of the string"},                           // DIAG_QUOTE_OPEN
    {'(', "missing ')'"},                                                 // DIAG_PAREN_OPEN
    {'(', "')' without a matching '('"},                                  // DIAG_PAREN_EXTRA
    {'D', "bad digit '{c}' in number '{s}'"},                             // DIAG_D_DIGIT
    {'E', "missing operand"},                                             // DIAG_E_MISSING
    {'E', "expected an operand, found '{t}'"},                            // DIAG_E_NOT_UNARY
    {'E', "expected an operator, found '{t}'"},                           // DIAG_E_NO_OPERATOR
    {'E', "'{t}' is not a binary operator"},                              // DIAG_E_NOT_BINARY
    {'E', "shift count {n} is above 15"},                                 // DIAG_E_SHIFT
    {'E', "division by zero"},                                            // DIAG_E_DIV_ZERO
    {'I', "ELSE without IF"},                                             // DIAG_I_ELSE
    {'I', "ENDIF without IF"},                                            // DIAG_I_ENDIF
    {'I', "missing ENDIF before END ({n} open)"},                         // DIAG_I_END_OPEN
    {'L', "'{c}' cannot start a label"},                                  // DIAG_L_START
    {'L', "'{s}' is a register or operator name and cannot be a label"},  // DIAG_L_RESERVED
    {'L', "{op} takes no label, '{s}' is not defined"},                   // DIAG_L_CONDITIONAL
    {'L', "{op} needs a label"},                                          // DIAG_L_NO_NAME
    {'M', "label '{s}' was defined as {v}, here it is {w}"},              // DIAG_M_LABEL
    {'M', "'{s}' was defined as {v}, EQU gives {w}"},                     // DIAG_M_EQU
    {'M', "'{s}' is a label or EQU symbol, SET cannot change it"},        // DIAG_M_SET
    {'O', "unknown opcode '{t}'"},                                        // DIAG_O_UNKNOWN
    {'P', "label '{s}' was not defined in pass 1"},                       // DIAG_P_LABEL
    {'P', "'{s}' was not defined in pass 1"},                             // DIAG_P_SYMBOL
    {'P', "forward reference to '{s}' in {op}"},                          // DIAG_P_FORWARD
    {'R', "register '{t}' cannot be used with {op}"},                     // DIAG_R_CLASS
    {'R', "MOV M,M is not allowed (its code is HLT)"},                    // DIAG_R_MOV_MM
    {'S', "'{c}' cannot start an opcode"},                                // DIAG_S_OPCODE
    {'S', "expected a register, found '{t}'"},                            // DIAG_S_NOT_REGISTER
    {'S', "missing register operand"},                                    // DIAG_S_NO_REGISTER
    {'S', "expected ',' after the first operand, found '{t}'"},           // DIAG_S_NO_COMMA
    {'S', "missing second operand"},                                      // DIAG_S_NO_SECOND
    {'S', "register '{t}' in an expression"},                             // DIAG_S_REGISTER
    {'S', "INCL needs a file name in quotes"},                            // DIAG_S_INCL
    {'S', "TITLE needs a string in quotes"},                              // DIAG_S_TITLE
    {'S', "LIST takes ON or OFF, in capitals"},                           // DIAG_S_LIST
    {'T', "unexpected '{t}' after the operands"},                         // DIAG_T_EXTRA
    {'U', "undefined symbol '{s}'"},                                      // DIAG_U_UNDEFINED
    {'V', "value {v} out of range for a byte"},                           // DIAG_V_BYTE
    {'V', "restart number {n} is above 7"},                               // DIAG_V_RST
    {'V', "port number {v} is above 0FFH"},                               // DIAG_V_PORT
    {'V', "cannot open '{s}'"},                                           // DIAG_V_INCL
    {'V', "'{s}' is an output of this run"},                              // DIAG_V_INCL_OUTPUT
    {'V', "page length {n} is below 3"},                                  // DIAG_V_PAGE
    {'I', "ENDM without MACRO, REPT, IRP or IRPC"},                       // DIAG_I_ENDM
    {'I', "'{s}' not closed by ENDM before END"},                         // DIAG_I_DEF_END
    {'I', "a definition was not closed by ENDM in '{s}'"},                // DIAG_I_DEF_EOF
    {'I', "IF left open at the end of the expansion of '{s}'"},           // DIAG_I_EXP_IF
    {'I', "ELSE of an IF that the expansion of '{s}' did not open"},      // DIAG_I_EXP_ELSE
    {'I', "ENDIF of an IF that the expansion of '{s}' did not open"},     // DIAG_I_EXP_ENDIF
    {'L', "'{s}' cannot name a macro"},                                   // DIAG_L_MACRO_NAME
    {'L', "MACRO needs a name in the label field"},                       // DIAG_L_MACRO_NONAME
    {'O', "'{t}' is an undocumented instruction, accepted with -u"},      // DIAG_O_UNDOC
    {'P', "forward reference to '{s}' after '%'"},                        // DIAG_P_PERCENT
    {'S', "expected a parameter name, found '{t}'"},                      // DIAG_S_PARAM
    {'S', "missing '>' in the arguments"},                                // DIAG_S_BRACKET
    {'S', "LOCAL stands only in the first lines of a body"},              // DIAG_S_LOCAL
    {'S', "EXITM outside an expansion"},                                  // DIAG_S_EXITM
    {'S', "expected ',' after the parameter of {s}, found '{t}'"},        // DIAG_S_IRP
    {'T', "more arguments than '{s}' has parameters ({n})"},              // DIAG_T_ARGS
    {'E', "string {t} is longer than two characters (--mac)"},            // DIAG_E_LONG_STRING
    {'L', "'{s}' is an instruction (a value with --mac) and cannot be a label"},  // DIAG_L_MNEMONIC
    {'S', "MACLIB needs a library name"},                                         // DIAG_S_MACLIB
    {'V', "no library '{s}' in any letter case"},                                 // DIAG_V_MACLIB
    {'O', "'{t}' is a directive of the MAC dialect, accepted with --mac"},        // DIAG_O_MAC
    {'O',
     "'{t}' asks for relocatable code; MORVIK writes absolute code only (--m80)"},  // DIAG_O_RELOCATING
    {'V', "no file '{s}' in any letter case"},  // DIAG_V_INCLUDE
    // fatal errors
    {0, "No Source File Specified"},                    // FATAL_NO_SOURCE
    {0, "Source File Did Not Open"},                    // FATAL_SOURCE
    {0, "Listing File Did Not Open"},                   // FATAL_LISTING
    {0, "Object File Did Not Open"},                    // FATAL_OBJECT
    {0, "Binary File Did Not Open"},                    // FATAL_BINARY
    {0, "Dependency File Did Not Open"},                // FATAL_DEPS
    {0, "Error Reading Source File"},                   // FATAL_READ
    {0, "Disk or Directory Full"},                      // FATAL_DISK_FULL
    {0, "If Stack Overflow"},                           // FATAL_IF_STACK
    {0, "File Stack Overflow"},                         // FATAL_FILE_STACK
    {0, "Macro Stack Overflow"},                        // FATAL_MACRO_STACK
    {0, "Macro Expansion Too Large"},                   // FATAL_EXPANSION
    {0, "Too Many Symbols"},                            // FATAL_SYMBOLS
    {0, "Not Enough Memory"},                           // FATAL_MEMORY
    {0, "Illegal -D Symbol Name '{s}'"},                // FATAL_D_NAME
    {0, "Illegal -D Value '{s}'"},                      // FATAL_D_VALUE
    {0, "Illegal --fill Value '{s}'"},                  // FATAL_FILL
    {0, "Symbol File Did Not Open"},                    // FATAL_SYMFILE
    {0, "Illegal --pad Value '{s}'"},                   // FATAL_PAD
    {0, "Illegal --symbols-format Value '{s}'"},        // FATAL_SYMFORMAT
    {0, "Options --mac and --m80 Exclude Each Other"},  // FATAL_DIALECTS
    {0, "Error Writing Console"},                       // FATAL_CONSOLE
    // warnings
    {0, "Illegal Option Ignored"},         // WARN_ILLEGAL_OPTION
    {0, "{s} Option Ignored -- {r}"},      // WARN_NO_VALUE: the option, the row's ending
    {0, "Extra Source File Ignored"},      // WARN_EXTRA_SOURCE
    {0, "Extra Listing File Ignored"},     // WARN_EXTRA_LISTING
    {0, "Extra Object File Ignored"},      // WARN_EXTRA_OBJECT
    {0, "Extra Binary File Ignored"},      // WARN_EXTRA_BINARY
    {0, "Extra Dependency File Ignored"},  // WARN_EXTRA_DEPS
    {0, "Extra Symbol File Ignored"},      // WARN_EXTRA_SYMBOLS
    // -e's notes: {s} the argument or file, {r} the rest
    {0, "unknown option '{s}'{r}"},                     // NOTE_UNKNOWN: {r} a suggestion
    {0, "option '{s}' ignored: no {r} follows"},        // NOTE_NO_VALUE
    {0, "{r} '{s}' ignored: the first one is used"},    // NOTE_EXTRA: {r} the kind of file
    {0, "cannot open the source file '{s}': {r}"},      // NOTE_OPEN_SOURCE: {r} the reason
    {0, "cannot open the listing file '{s}': {r}"},     // NOTE_OPEN_LISTING
    {0, "cannot open the object file '{s}': {r}"},      // NOTE_OPEN_OBJECT
    {0, "cannot open the binary file '{s}': {r}"},      // NOTE_OPEN_BINARY
    {0, "cannot open the dependency file '{s}': {r}"},  // NOTE_OPEN_DEPS
    {0, "cannot open the symbol file '{s}': {r}"},      // NOTE_OPEN_SYMBOLS
    {0, "'{s}' in column 1 is a label; an instruction needs a blank before it"},  // NOTE_COLUMN1
};

namespace {
constexpr std::string_view kLetters = "*\"(DEILMOPRSTUV";
static_assert(kLetters.size() == DIAG_FIRST_CASE);
constexpr bool letter_rows_in_order() {
  for (std::size_t i = 0; i < kLetters.size(); i++)
    if (diag_table[i].letter != kLetters[i]) return false;
  return true;
}
static_assert(letter_rows_in_order(), "the first rows are the letters, in the order of kLetters");
constexpr bool every_row_filled() {
  for (int d = 0; d < MSG_COUNT; d++)
    if (!diag_table[d].message || (d < DIAG_COUNT) != (diag_table[d].letter != 0)) return false;
  return true;
}
static_assert(every_row_filled(), "one row for each Diag, a letter for each statement error");

// A value as the source would write it: 0123H, 0FF00H.
void put_hex(std::string& out, unsigned v) {
  if (((v >> 12) & 15) > 9) out.push_back('0');
  append_hex4(out, v, hex_upper);
  out.push_back('H');
}

constexpr bool rel_char(char c) { return c == '<' || c == '=' || c == '>'; }

// A line as shown under a diagnostic: without its '\n' or "\r\n".
std::string_view without_line_end(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}
}  // namespace

// The token that starts at `at` in the statement's line, as written: a word
// or number, a quoted string with its quotes, a relational pair, or one
// character; empty at the end of the statement.
std::string_view Assembler::token_at(std::size_t at) const {
  std::string_view ln = cur.stmt_src->line;
  if (at >= ln.size() || ln[at] == '\n') return {};
  std::size_t end = at + 1;
  char c = ln[at];
  if (isword(static_cast<unsigned char>(c))) {
    while (end < ln.size() && isword(static_cast<unsigned char>(ln[end]))) end++;
  } else if (c == '\'' || c == '"') {
    while (end < ln.size() && ln[end] != '\n' && ln[end++] != c) {
    }
  } else if (rel_char(c) && end < ln.size() && rel_char(ln[end]) && ln[end] != c) {
    end++;
  }
  return ln.substr(at, end - at);
}

// The level of the input stack that holds `f` (INCL or a call has already
// pushed its input while the rest of its own statement is read).
int Assembler::level_of(const SourceFile* f) const {
  for (std::size_t k = inputs.size(); k-- > 1;)
    if (inputs[k].src.get() == f) return static_cast<int>(k);
  return 0;
}

// The INCL statements and calls that lead to `level`, innermost first. An
// input stays on the line of the INCL or the call while what it started is
// read.
std::vector<DiagFrame> Assembler::chain(int level) const {
  std::vector<DiagFrame> v;
  for (int k = level; k > 0; k--) {
    auto [file, line] = place(static_cast<std::size_t>(k - 1));
    const Input& in = inputs[static_cast<std::size_t>(k)];
    if (in.kind == INPUT_FILE)
      v.push_back({DiagFrame::INCLUDE, std::string(file), line, ""});
    else
      v.push_back({DiagFrame::EXPANSION, std::string(file), line, in.name});
  }
  return v;
}

// A diagnostic at the place that input level `level` is reading, with the
// chain that leads there.
Diagnostic Assembler::located(int level) const {
  Diagnostic d;
  auto [file, line] = place(static_cast<std::size_t>(level));
  d.file = file;
  d.line = line;
  d.context = chain(level);
  return d;
}

void Assembler::error(char c) {
  std::size_t i = kLetters.find(c);
  error(i == std::string_view::npos ? DIAG_S : static_cast<Diag>(i), cur.stmt_start);
}

void Assembler::error(Diag d, std::size_t at, const DiagArgs& a) {
  if (errcode != ' ') return;
  errcode = diag_table[d].letter;
  errors++;
  if (want_diag()) record(d, at, a);
}

// Builds the statement's diagnostic; its text follows when the statement ends.
void Assembler::record(Diag d, std::size_t at, const DiagArgs& a) {
  if (d == DIAG_STAR_NO_END) return end_diag();
  if (!cur.stmt_src) return;  // no statement has been read yet
  std::string_view ln = cur.stmt_src->line;
  // A fault at the end of the statement is shown after the last byte that
  // is not a blank (or a control byte, which the reader skips).
  if (cur.eol && at == cur.eol_at)
    while (at > cur.stmt_start && (ln[at - 1] <= ' ' || ln[at - 1] > '~')) at--;
  pend_level = level_of(cur.stmt_src);
  pend = located(pend_level);
  pend.column = static_cast<unsigned>(at + 1);
  pend.letter = diag_table[d].letter;
  pend.text_column = static_cast<unsigned>(cur.stmt_start + 1);

  put_message(pend.message, d, a, token_at(at), opcod ? opcod->oname : "");
  // An instruction's name in column 1 is a label: the likely fault.
  if (!opts.mac && cur.stmt_start == 0) {
    std::string_view w = token_at(0);
    const OPCODE* op =
        w.empty() || !isalph(static_cast<unsigned char>(w[0])) ? nullptr : find_code(w, true);
    if (op && !(op->attr & OP_DIRECTIVE) && (w.size() >= ln.size() || ln[w.size()] != ':'))
      pend.note = message_text(NOTE_COLUMN1, {.s = w});
  }
  pend_on = true;
}

// The statement has ended: its diagnostic takes the statement's text, as
// listed, without the "!" that ended it.
void Assembler::end_statement() {
  std::string_view text =
      cur.stmt_src->line.substr(cur.stmt_start, cur.stmt_src->at - cur.stmt_start);
  if (cur.eol && cur.eol_at + 1 == cur.stmt_src->at && cur.stmt_src->line[cur.eol_at] == '!')
    text.remove_suffix(1);
  finish_diag(text);
}

void Assembler::finish_diag(std::string_view text) {
  if (!pend_on) return;
  pend_on = false;
  pend.text = without_line_end(text);
  report(pend, pend_level);
}

// Prints a diagnostic for -e, showing its include chain the first time
// that chain appears, and hands it to the collector.
void Assembler::report(Diagnostic& d, int level) {
  // In an expansion the column is that of the body line as written, the
  // same for every call; the caret stays under the fault in the text shown.
  const Input& in = inputs[static_cast<std::size_t>(level)];
  if (in.kind != INPUT_FILE && d.column) {
    d.caret = d.column;
    d.column = body_column(in, d.column);
  }
  if (opts.errors) {
    err_out += format_diagnostic(d, !chain_shown[level]);
    chain_shown[level] = true;
    if (err_out.size() >= 1 << 16) flush_err();
  }
  if (console.diagnostics) console.diagnostics->push_back(std::move(d));
}

// The column in the body line as written of column `col` of the expansion
// line that `in` is reading: an argument's or a local name's text counts as
// the start of the name it replaces.
unsigned Assembler::body_column(const Input& in, unsigned col) const {
  const MacroBody& b = *in.body;
  std::size_t n = in.src->lineno;
  if (n < 1 || n > b.start.size()) return col;
  std::size_t from = b.start[n - 1], written = b.offset[n - 1];
  std::size_t at = col - 1;  // the offset in the expanded line
  std::size_t body = from, out = 0;
  auto first = std::lower_bound(b.cuts.begin(), b.cuts.end(), from,
                                [](const MacroBody::Cut& c, std::size_t f) { return c.to <= f; });
  for (auto it = first; it != b.cuts.end(); ++it) {
    const MacroBody::Cut& c = *it;
    if (at < out + (c.from - body)) break;  // before this cut
    out += c.from - body;
    std::size_t len = c.name >= b.nparams      ? in.locals[c.name - b.nparams].size()
                      : in.kind == INPUT_MACRO ? in.args[c.name].size()
                                               : in.args[in.iter].size();
    if (at < out + len) return static_cast<unsigned>(written + c.from - from + 1);  // in the value
    out += len;
    body = c.to;
  }
  return static_cast<unsigned>(written + body - from + (at - out) + 1);
}

// A fatal error met while a statement was read (or, not `in_statement`,
// while the next one was started) is also a diagnostic, in either pass.
void Assembler::fatal_diag(const char* msg, bool in_statement) {
  if (!opts.errors && !console.diagnostics) return;
  SourceFile* src = in_statement ? cur.stmt_src : source;
  if (!src) return;
  std::string_view rest;
  if (in_statement) {
    rest = src->line.substr(std::min(cur.stmt_start, src->line.size()));
    finish_diag(rest);  // the statement's own error comes first
  }
  int level = level_of(src);
  Diagnostic d = located(level);
  // At the opcode (a macro's name too), or at the statement's start.
  d.column =
      static_cast<unsigned>((in_statement ? (cur.op_read ? cur.op_at : cur.stmt_start) : 0) + 1);
  d.line = std::max(d.line, 1u);  // a source without lines: its first
  d.message = msg;
  d.text = without_line_end(rest);
  if (in_statement) d.text_column = static_cast<unsigned>(cur.stmt_start + 1);
  report(d, level);
}

// The main source ended without END: the fault is at its last line.
void Assembler::end_diag() {
  SourceFile* src = inputs[0].src.get();
  Diagnostic d;
  d.file = src->name;
  d.line = std::max(src->lineno, 1u);
  d.column = 1;
  d.letter = diag_table[DIAG_STAR_NO_END].letter;
  d.message = diag_table[DIAG_STAR_NO_END].message;
  report(d, 0);
}

namespace {
// The length of the valid UTF-8 sequence that starts `s`, or 0; the C1
// controls (U+0080 to U+009F) count as invalid, since a terminal may obey them.
std::size_t utf8_length(std::string_view s) {
  auto c = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && c(i) >= lo && c(i) <= hi;
  };
  unsigned b = c(0);
  if (b < 0x80) return 1;
  if (b == 0xC2) return cont(1, 0xA0) ? 2 : 0;
  if (b > 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool shown_raw(unsigned char b) { return b == '\t' || (b >= ' ' && b != 0x7F); }

// Source text safe for a terminal: a control byte (but the tab) and a byte
// that is not part of valid UTF-8 are written as <1b>. With `caret`, only
// the blanks that stand for the first `caret` bytes: a tab for a tab, one
// blank for a character, four for an escaped byte.
void put_safe(std::string& out, std::string_view s, std::size_t caret = std::string::npos) {
  constexpr char kHex[] = "0123456789abcdef";
  bool blanks = caret != std::string::npos;
  std::size_t end = blanks ? std::min(caret, s.size()) : s.size();
  for (std::size_t i = 0; i < end;) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8_length(s.substr(i));
    if (n == 0 || (n == 1 && !shown_raw(b))) {
      if (blanks)
        out.append(4, ' ');
      else
        out += {'<', kHex[b >> 4], kHex[b & 15], '>'};
      i++;
      continue;
    }
    if (blanks)
      out.push_back(b == '\t' ? '\t' : ' ');
    else
      out.append(s.substr(i, n));
    i += n;
  }
  if (blanks && caret > s.size()) out.append(caret - s.size(), ' ');
}
}  // namespace

std::string format_diagnostic(const Diagnostic& d, bool with_context) {
  std::string out;
  if (with_context) {
    for (const DiagFrame& f : d.context) {
      if (f.kind == DiagFrame::INCLUDE)
        out += "In file included from " + f.file + ":" + std::to_string(f.line) + ":\n";
      else
        out += "in expansion of " + f.name + " at " + f.file + ":" + std::to_string(f.line) + "\n";
    }
  }
  put_safe(out, d.file);
  out += ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": ";
  if (d.letter) {
    out += "error: ";
    out.push_back(d.letter);
    out += ": ";
  } else {
    out += "fatal error: ";
  }
  put_safe(out, d.message);
  out.push_back('\n');
  if (d.text.empty()) return out;
  // The statement and the caret behind a gutter that holds the line number,
  // so that no echoed text starts a line (where an editor would read a
  // comment such as "x.asm:9:9: error: fake" as a problem of its own).
  std::string number = std::to_string(d.line);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  out += number + " | ";
  put_safe(out, d.text);
  out.push_back('\n');
  out.append(number.size(), ' ');
  out += " | ";
  // The caret line keeps the text's tabs so that it lines up in any tab width.
  unsigned caret = d.caret ? d.caret : d.column;
  put_safe(out, d.text, caret >= d.text_column ? caret - d.text_column : 0);
  out += "^\n";
  if (!d.note.empty()) {
    put_safe(out, d.file);
    out += ":" + std::to_string(d.line) + ":1: note: ";
    put_safe(out, d.note);
    out += '\n';
  }
  return out;
}

// Standard error is written in blocks, like the other outputs.
void Assembler::flush_err() {
  if (err_out.empty()) return;
  console.say_err(err_out);
  err_out.clear();
}

void put_message(std::string& out, Diag d, const DiagArgs& a, std::string_view tok,
                 std::string_view op) {
  std::string_view m = diag_table[d].message;
  for (std::size_t i = 0; i < m.size(); i++) {
    if (m[i] != '{') {
      out.push_back(m[i]);
      continue;
    }
    std::size_t close = m.find('}', i);
    std::string_view key = m.substr(i + 1, close - i - 1);
    i = close;
    if (key == "t")
      out.append(tok);
    else if (key == "c")
      out.append(tok.substr(0, 1));
    else if (key == "s")
      out.append(a.s);
    else if (key == "r")
      out.append(a.r);
    else if (key == "v")
      put_hex(out, a.v);
    else if (key == "w")
      put_hex(out, a.w);
    else if (key == "n")
      out.append(std::to_string(a.v));
    else if (key == "op")
      out.append(op);
  }
}

std::string message_text(Diag d, const DiagArgs& a) {
  std::string s;
  put_message(s, d, a);
  return s;
}

void fatal_error(Diag d, const DiagArgs& a) { throw FatalError(message_text(d, a)); }

void Assembler::warning(Diag d, const DiagArgs& a) {
  console.say("Warning -- ");
  console.say(message_text(d, a));
  console.say("\n");
}

// With -e: "morvik: warning: ..." or "morvik: error: ..." on standard error,
// at once, so that it comes in order with the console's own lines.
void Assembler::note(bool is_error, Diag d, const DiagArgs& a) {
  if (!opts.errors) return;
  err_out += is_error ? "morvik: error: " : "morvik: warning: ";
  put_safe(err_out, message_text(d, a));
  err_out += '\n';
  flush_err();
}

}  // namespace morvik
