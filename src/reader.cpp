// The source reader: the characters of one statement at a time from the
// current file of the source stack. Comments, `!` separators, tabs, line ends
// and the end of a file become one uniform stream. A statement never spans
// physical lines, so its text for the listing is the part of the line that
// was read, kept as a view, plus a closing '\n' when the line gives none.
#include <array>

#include "morvik.h"

namespace morvik {

// The next character of the statement: blank to tilde, a tab inside quotes,
// or '\n' at its end. Other bytes stay in the text but are otherwise ignored.
int Assembler::popc() {
  if (oldc) {
    int c = oldc;
    oldc = 0;
    return c;
  }
  if (eol) return '\n';
  SourceFile& f = *source;
  for (;;) {
    if (f.at == f.line.size()) {  // the end of the file counts as a newline
      f.met_end = true;
      eol = 1;
      eol_at = f.at;
      lline_nl = 1;
      return '\n';
    }
    int c = static_cast<unsigned char>(f.line[f.at++]);
    if (c >= ' ' && c <= '~') {
      if (quote || (c != ';' && c != '!')) return c;
      eol = 1;
      eol_at = f.at - 1;
      if (c == '!') {  // a statement separator: the rest of the line follows
        lline_nl = 1;
        return '\n';
      }
      f.at = f.line.size();  // a comment runs to the end of the line
      if (f.line.back() != '\n') lline_nl = 1, f.met_end = true;
      return '\n';
    }
    if (c == '\n') {
      eol = 1;
      eol_at = f.at - 1;
      return '\n';
    }
    if (c == '\t') return quote ? '\t' : ' ';
  }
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
  if (!oldc && !eol && !quote) {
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

// Reads the rest of the statement as popc would, outside a string, in one
// scan of the line. Returns where its first character other than a blank
// stands, or npos when there is none.
std::size_t Assembler::skip_rest() {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t text = none;
  SourceFile& f = *source;
  if (oldc) {
    int c = oldc;
    oldc = 0;
    if (c == '\n') return none;  // its end was met when it was read
    if (c != ' ') text = f.at - 1;
  }
  if (eol) return text;
  std::size_t i = f.at, n = f.line.size();
  for (; i < n; i++) {
    ByteKind k = kByteKind[static_cast<unsigned char>(f.line[i])];
    if (k == BYTE_END) break;
    if (k == BYTE_TEXT && text == none) text = i;
  }
  eol = 1;
  eol_at = i;
  if (i == n) {  // the end of the file counts as a newline
    f.at = n;
    f.met_end = true;
    lline_nl = 1;
  } else if (f.line[i] == ';') {  // a comment runs to the end of the line
    f.at = n;
    if (f.line.back() != '\n') lline_nl = 1, f.met_end = true;
  } else {
    f.at = i + 1;
    if (f.line[i] == '!') lline_nl = 1;  // a statement separator
  }
  return text;
}

// Starts the next statement: the rest of the current line after a `!`, or
// the next line. Included files whose end has been met are closed here;
// returns true when the main file is exhausted. The end of a file is met only
// by a read that goes past it, so a last line ending in "!" is followed by
// one more, empty, statement.
bool Assembler::newline() {
  oldc = 0;
  eol = 0;
  oldt = 0;
  lline_nl = 0;
  while (source->at == source->line.size()) {
    if (source->met_end) {
      if (source->error()) fatal_error("Error Reading Source File");
      if (filesp == 0) return true;
      filestk[filesp].reset();
      filesp--;
      source = filestk[filesp].get();
      continue;
    }
    if (source->line.empty() || source->line.back() == '\n') source->next_line();
    break;
  }
  stmt_src = source;
  stmt_start = source->at;
  return false;
}

// INCL's file: the name as written (relative to the working folder), then
// in the folder of the file that holds the INCL, then in each -I folder in
// order; an absolute name is not searched. The first that opens is used and
// remembered, once, for the dependency file. The run's own outputs do not
// open (FileSystem).
std::unique_ptr<SourceFile> Assembler::open_include(const std::string& name) {
  std::unique_ptr<SourceFile> f = files.open_source(name);
  std::string found = name;
  if (!f && !name.empty() && name[0] != '/') {
    auto in = [&](const std::string& dir) {
      if (f || dir.empty()) return;
      found = dir.back() == '/' ? dir + name : dir + "/" + name;
      f = files.open_source(found);
    };
    const std::string& from = source->name;
    std::size_t slash = from.rfind('/');
    if (slash != std::string::npos) in(from.substr(0, slash + 1));
    for (const std::string& dir : opts.include_dirs) in(dir);
  }
  if (!f) return nullptr;
  // An existing file that an output is to replace is a source all the same:
  // the output gives way, and the run ends here rather than read it in full
  // only to fail at the end.
  if (list && list->replaces(f->id())) fatal_error(LISTING_DID_NOT_OPEN);
  if (objw.hex.file() && objw.hex.file()->replaces(f->id())) fatal_error(OBJECT_DID_NOT_OPEN);
  if (objw.bin.file() && objw.bin.file()->replaces(f->id())) fatal_error(BINARY_DID_NOT_OPEN);
  f->name = found;
  if (included.insert(found).second) opened.push_back(found);
  return f;
}

std::string Assembler::statement_text() const {
  std::string s(stmt_src->line.substr(stmt_start, stmt_src->at - stmt_start));
  if (lline_nl) s.push_back('\n');
  return s;
}

}  // namespace morvik
