// The source reader: the characters of one statement at a time from the
// current file of the source stack. Comments, `!` separators, tabs, line ends
// and the end of a file become one uniform stream. A statement never spans
// physical lines, so its text for the listing is the part of the line that
// was read, kept as a view, plus a closing '\n' when the line gives none.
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

// The rest of the line is a comment (a "*" line of the MAC dialect): the
// statement ends with the line, as after ";".
void Assembler::comment() {
  SourceFile& f = *source;
  eol = 1;
  f.at = f.line.size();
  if (f.line.back() != '\n') lline_nl = 1, f.met_end = true;
}

// Skips blanks; tabs outside quotes already arrive as blanks.
void Assembler::trash() {
  int c;
  while ((c = popc()) == ' ') {
  }
  pushc(c);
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
// order; an absolute name is not searched. A library (MACLIB) is searched in
// the same folders, by its name in any letter case. The first that opens is
// used and remembered, once, for the dependency file. The run's own outputs
// do not open (FileSystem).
std::unique_ptr<SourceFile> Assembler::open_include(const std::string& name, bool library) {
  std::string found;
  std::unique_ptr<SourceFile> f;
  auto in = [&](const std::string& dir) {
    if (f) return;
    found = library             ? files.find_nocase(dir, name)
            : dir.empty()       ? name
            : dir.back() == '/' ? dir + name
                                : dir + "/" + name;
    if (!found.empty()) f = files.open_source(found);
  };
  in("");
  if (!f && !name.empty() && name[0] != '/') {
    const std::string& from = source->name;
    std::size_t slash = from.rfind('/');
    if (slash != std::string::npos) in(from.substr(0, slash + 1));
    for (const std::string& dir : opts.include_dirs)
      if (!dir.empty()) in(dir);
  }
  if (!f) return nullptr;
  // An existing file that an output is to replace is a source all the same:
  // the output gives way, and the run ends here rather than read it in full
  // only to fail at the end.
  if (list && list->replaces(f->id())) fatal_error(LISTING_DID_NOT_OPEN);
  if (objw.hex.file() && objw.hex.file()->replaces(f->id())) fatal_error(OBJECT_DID_NOT_OPEN);
  if (objw.bin.file() && objw.bin.file()->replaces(f->id())) fatal_error(BINARY_DID_NOT_OPEN);
  f->name = found;
  f->cpm_text = opts.mac;
  if (included.insert(found).second) opened.push_back(found);
  return f;
}

std::string Assembler::statement_text() const {
  std::string s(stmt_src->line.substr(stmt_start, stmt_src->at - stmt_start));
  if (lline_nl) s.push_back('\n');
  return s;
}

}  // namespace morvik
