// The source reader: the characters of one statement at a time from the
// innermost input: a source file, or the text of an expansion. Comments, `!`
// separators, tabs, line ends and the end of a file become one uniform
// stream. A statement never spans physical lines, so its text for the listing
// is the part of the line that was read, kept as a view, plus a closing '\n'
// when the line gives none.
//
// Where a statement ends depends on its bytes alone: a quote opens a string
// that the same quote (or the end of the line) closes, and only outside one
// do ";" and "!" end the statement. Every reader of a statement (the lexer,
// the trailing check, skipping, pass 1 and the recording of macro bodies)
// therefore finds the same end.
#include <array>

#include "morvik.h"

namespace morvik {

namespace {
// Characters that popc returns as they are, inside quotes or out: blank to
// tilde, apart from the quotes, ";" and "!".
constexpr auto plain_char = [] {
  std::array<bool, 256> t{};
  for (int c = ' '; c <= '~'; c++) t[c] = c != '\'' && c != '"' && c != ';' && c != '!';
  return t;
}();
}  // namespace

// The next character of the statement: blank to tilde, a tab inside quotes,
// or '\n' at its end. Other bytes stay in the text but are otherwise ignored.
int Assembler::popc() {
  if (cur.oldc) {
    int c = cur.oldc;
    cur.oldc = 0;
    return c;
  }
  if (cur.eol) return '\n';
  SourceFile& f = *source;
  for (;;) {
    if (f.at == f.line.size()) {  // the end of the file counts as a newline
      f.met_end = true;
      cur.eol = 1;
      cur.eol_at = f.at;
      cur.lline_nl = 1;
      return '\n';
    }
    int c = static_cast<unsigned char>(f.line[f.at++]);
    if (plain_char[c]) return c;
    if (c >= ' ' && c <= '~') {
      if (cur.quote) {
        if (c == cur.quote) cur.quote = 0;
        return c;
      }
      if (c == '\'' || c == '"') {
        cur.quote = c;
        return c;
      }
      if (c != ';' && c != '!') return c;
      cur.eol = 1;
      cur.eol_at = f.at - 1;
      if (c == '!') {  // a statement separator: the rest of the line follows
        cur.lline_nl = 1;
        cur.bang = 1;
        return '\n';
      }
      cur.comment_at = f.at - 1;
      f.at = f.line.size();  // a comment runs to the end of the line
      if (f.line.back() != '\n') cur.lline_nl = 1, f.met_end = true;
      return '\n';
    }
    if (c == '\n') {
      cur.eol = 1;
      cur.eol_at = f.at - 1;
      return '\n';
    }
    if (c == '\t') return cur.quote ? '\t' : ' ';
  }
}

// Inside a string closed by `q`: the run of bytes that popc would return one
// at a time as they are (blank to tilde but `q`, and tabs), read at once.
// It is empty where a character is pushed back or the statement has ended.
std::string_view Assembler::string_run(int q) {
  if (cur.oldc || cur.eol) return {};
  SourceFile& f = *source;
  const char* p = f.line.data();
  std::size_t i = f.at, n = f.line.size();
  for (; i < n; i++) {
    int b = static_cast<unsigned char>(p[i]);
    if ((b < ' ' || b > '~' || b == q) && b != '\t') break;
  }
  std::string_view run(p + f.at, i - f.at);
  f.at = i;
  return run;
}

// The rest of the line is a comment (a "*" line of the MAC dialect): the
// statement ends with the line, as after ";".
void Assembler::comment() {
  SourceFile& f = *source;
  cur.eol = 1;
  cur.eol_at = f.at - 1;
  f.at = f.line.size();
  if (f.line.back() != '\n') cur.lline_nl = 1, f.met_end = true;
}

namespace {
// How popc takes each byte outside a string: passed over (blanks, tabs and
// bytes outside blank to tilde), an end of the statement ('\n', ';', '!'),
// or a character of its text.
enum ByteKind : unsigned char { BYTE_SKIP, BYTE_END, BYTE_TEXT };
constexpr auto kByteKind = [] {
  std::array<ByteKind, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = c == '\n' || c == ';' || c == '!' ? BYTE_END
           : c > ' ' && c <= '~'             ? BYTE_TEXT
                                             : BYTE_SKIP;
  return t;
}();
}  // namespace

// Skips blanks; tabs outside quotes already arrive as blanks. Outside a
// string, with nothing pushed back, the blanks and skipped bytes are passed
// over in the line, and the next popc reads what follows them.
void Assembler::trash() {
  if (!cur.oldc && !cur.eol && !cur.quote) {
    SourceFile& f = *source;
    std::size_t i = f.at, n = f.line.size();
    while (i < n && kByteKind[static_cast<unsigned char>(f.line[i])] == BYTE_SKIP) i++;
    f.at = i;
    return;
  }
  int c;
  while ((c = popc()) == ' ') {
  }
  pushc(c);
}

namespace {
// Bytes where the scan of the rest of a statement outside a string stops:
// its ends and the quotes.
constexpr auto kStop = [] {
  std::array<bool, 256> t{};
  for (int c : {'\n', ';', '!', '\'', '"'}) t[c] = true;
  return t;
}();

// The scan of skip_rest from `i`, outside a string or in the one `quote`
// opens: returns where the statement ends (its ';', '!' or '\n', or n), and
// `text` where its first character other than a blank stands. With `nl`
// the line ends with '\n', which ends every run of the scan, so no run
// checks the line's length.
template <bool nl>
std::size_t rest_end(const unsigned char* ln, std::size_t n, std::size_t i, int& quote,
                     std::size_t& text) {
  constexpr std::size_t none = std::string_view::npos;
  auto in = [&](std::size_t k) { return nl || k < n; };
  for (;;) {
    if (quote) {  // inside a string a tab is text, and only the line's end ends
      for (; in(i) && ln[i] != quote && ln[i] != '\n'; i++)
        if (text == none && ((ln[i] > ' ' && ln[i] <= '~') || ln[i] == '\t')) text = i;
      if (!in(i) || ln[i] == '\n') return i;
      if (text == none) text = i;
      quote = 0;
      i++;
    }
    if (text == none) {
      while (in(i) && kByteKind[ln[i]] == BYTE_SKIP) i++;
      if (!in(i) || kByteKind[ln[i]] == BYTE_END) return i;
      text = i;
    }
    while (in(i) && !kStop[ln[i]]) i++;
    if (!in(i) || kByteKind[ln[i]] == BYTE_END) return i;
    quote = ln[i++];
  }
}
}  // namespace

// Reads the rest of the statement as popc would, in one scan of the line:
// a quote opens a string up to the same quote, and only outside one do ";"
// and "!" end the statement. Returns where its first character other than a
// blank stands, or npos when there is none.
std::size_t Assembler::skip_rest() {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t text = none;
  SourceFile& f = *source;
  if (cur.oldc) {
    int c = cur.oldc;
    cur.oldc = 0;
    if (c == '\n') return none;  // its end was met when it was read
    if (c != ' ') text = f.at - 1;
  }
  if (cur.eol) return text;
  const char* ln = f.line.data();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ln);
  std::size_t n = f.line.size();
  std::size_t i = f.at < n && bytes[n - 1] == '\n'
                      ? rest_end<true>(bytes, n, f.at, cur.quote, text)
                      : rest_end<false>(bytes, n, f.at, cur.quote, text);
  cur.eol = 1;
  cur.eol_at = i;
  if (i == n) {  // the end of the file counts as a newline
    f.at = n;
    f.met_end = true;
    cur.lline_nl = 1;
  } else if (ln[i] == ';') {  // a comment runs to the end of the line
    cur.comment_at = i;
    f.at = n;
    if (f.line.back() != '\n') cur.lline_nl = 1, f.met_end = true;
  } else {
    f.at = i + 1;
    if (ln[i] == '!') cur.lline_nl = 1, cur.bang = 1;  // a statement separator
  }
  return text;
}

// Starts the next statement: the rest of the current line after a `!`, or
// the next line. Inputs whose end has been met are closed here; returns true
// when the main file is exhausted. The end of a file is met only by a read
// that goes past it, so a last line ending in "!" is followed by one more,
// empty, statement. An expansion ends with its last line, and then repeats or
// closes.
bool Assembler::newline() {
  if (macro.exitm) end_expansion();
  for (;;) {
    Input& in = inputs.back();
    SourceFile* s = in.src.get();
    if (s->at != s->line.size()) break;
    if (in.kind != INPUT_FILE) {
      if (next_expansion_line()) break;
      continue;
    }
    if (s->met_end) {
      if (s->error()) fatal_error(FATAL_READ);
      if (inputs.size() == 1) {
        source = s;
        stmt_exp = false;
        if (macro.def_depth) {  // a definition still open at the end
          macro.pending = 1;
          macro.pending_diag = DIAG_I_DEF_EOF;
          macro.pending_arg = s->name;
        }
        macro.def_depth = 0;
        // No statement starts; a pending error still points at the last one.
        cur.begin_statement(cur.stmt_src, cur.stmt_start);
        return true;
      }
      pop_input();
      continue;
    }
    if (s->line.empty() || s->line.back() == '\n') s->next_line();
    break;
  }
  Input& in = inputs.back();
  source = in.src.get();
  stmt_exp = in.kind != INPUT_FILE;
  cur.begin_statement(source, source->at);
  return false;
}

// After EXITM: the innermost expansion ends, with the IF levels it opened
// and any file it included.
void Assembler::end_expansion() {
  macro.exitm = 0;
  while (inputs.back().kind == INPUT_FILE) pop_input();
  int base = inputs.back().ifbase;
  pop_input();
  ifsp = base;
  off = ifstack[ifsp] != 1;
}

// The next line of the innermost expansion (true), or the end of a
// repetition, which starts the next one or closes the expansion (false).
bool Assembler::next_expansion_line() {
  Input& in = inputs.back();
  in.src->next_line();
  if (!in.src->line.empty()) {
    in.line_no++;
    if (++macro.expanded > MAX_EXPANDED) fatal_error(FATAL_EXPANSION);
    return true;
  }
  end_of_iteration_ifs(false);
  if (!next_iteration(in)) pop_input();
  return false;
}

std::pair<std::string_view, unsigned> Assembler::place(std::size_t k) const {
  const Input& in = inputs[k];
  unsigned n = in.src->lineno;
  if (in.kind == INPUT_FILE) return {in.src->name, n};
  const MacroBody& b = *in.body;
  return {b.file, n >= 1 && n <= b.line.size() ? b.line[n - 1] : 0};
}

std::string_view Assembler::expansion_name() const {
  for (std::size_t i = inputs.size(); i-- > 0;)
    if (inputs[i].kind != INPUT_FILE) return inputs[i].name;
  return {};
}

void Assembler::take_pending() {
  if (!macro.pending) return;
  macro.pending = 0;
  error(macro.pending_diag, cur.stmt_start, {macro.pending_arg});
}

// Closes the innermost input. A definition begun in it ends there, with an
// error for the next statement.
void Assembler::pop_input() {
  Input& in = inputs.back();
  if (macro.def_depth && macro.def_input == inputs.size()) {
    macro.def_depth = 0;
    macro.def.body.reset();
    macro.pending = 1;
    macro.pending_diag = DIAG_I_DEF_EOF;
    macro.pending_arg = in.kind == INPUT_FILE ? in.src->name : in.name;
  }
  if (in.kind == INPUT_FILE) {
    filesp--;
  } else {
    expsp--;
    macro.open_text -= in.arg_text + in.text;
    if (in.text <= kKeptRoom) macro.spare.push_back(std::move(in.src));
  }
  inputs.pop_back();
  macro.if_floor = 0;
  for (std::size_t i = inputs.size(); i-- > 0;)
    if (inputs[i].kind != INPUT_FILE) {
      macro.if_floor = inputs[i].ifbase;
      break;
    }
}

// Starts the next repetition of an expansion; false after the last one.
bool Assembler::next_iteration(Input& in) {
  if (++in.iter >= in.count) return false;
  in.line_no = 0;
  if (in.kind == INPUT_REPT && in.body->names.empty())
    in.src->rewind();  // the same text again
  else
    expand(in);
  return true;
}

// INCL's file: the name as written (relative to the working folder), then
// in the folder of the file that holds the INCL, then in each -I folder in
// order; an absolute name is not searched. A library (MACLIB) is searched in
// the same folders, by its name in any letter case. The first that opens is
// used and remembered, once, for the dependency file. The run's own outputs
// do not open (FileSystem).
std::unique_ptr<SourceFile> Assembler::open_include(const std::string& name, bool library,
                                                    bool* output) {
  std::string found;
  std::unique_ptr<SourceFile> f;
  auto in = [&](const std::string& dir) {
    if (f) return;
    found = library             ? files.find_nocase(dir, name)
            : dir.empty()       ? name
            : dir.back() == '/' ? dir + name
                                : dir + "/" + name;
    if (found.empty()) return;
    f = files.open_source(found);
    if (!f && output)
      for (const std::string& out : targets)
        if (files.same_file(out, found)) *output = true;
  };
  in("");
  if (!f && !name.empty() && name[0] != '/') {
    std::string_view from = place(inputs.size() - 1).first;  // a body's own file
    std::size_t slash = from.rfind('/');
    if (slash != std::string::npos) in(std::string(from.substr(0, slash + 1)));
    for (const std::string& dir : opts.include_dirs)
      if (!dir.empty()) in(dir);
  }
  if (!f) return nullptr;
  // An existing file that an output is to replace is a source all the same:
  // the output gives way, and the run ends here rather than read it in full
  // only to fail at the end.
  if (const OutputRow* out = output_replacing(f->id()))
    refuse_target(static_cast<OutputKind>(out - output_rows),
                  "INCL reads it as a source, and it is left as it was");
  f->name = found;
  f->cpm_text = opts.mac || opts.m80;
  if (included.insert(found).second) opened.push_back(found);
  return f;
}

std::string Assembler::statement_text() const {
  std::string s(cur.stmt_src->line.substr(cur.stmt_start, cur.stmt_src->at - cur.stmt_start));
  if (cur.lline_nl) s.push_back('\n');
  return s;
}

}  // namespace morvik
