// The source reader: the characters of one statement at a time from the
// current file of the source stack. Comments, `!` separators, tabs, line ends
// and the end of a file become one uniform stream; every byte read is kept in
// `lline` for the listing.
#include "morvik.h"

namespace morvik {

// The next character of the statement: blank to tilde, a tab inside quotes,
// or '\n' at its end. Other bytes stay in lline but are otherwise ignored.
int Assembler::popc() {
  if (oldc) {
    int c = oldc;
    oldc = 0;
    return c;
  }
  if (eol) return '\n';
  for (;;) {
    int c = source->getc();
    if (c == EOF) c = '\n';
    if (!quote) {
      if (c == ';') {  // a comment runs to the end of the line
        lline.push_back(';');
        for (;;) {
          c = source->getc();
          if (c == EOF || c == '\n') break;
          lline.push_back(static_cast<char>(c));
        }
        c = '\n';
      } else if (c == '!') {  // a statement separator
        eol = 1;
        lline.append("!\n");
        return '\n';
      }
    }
    lline.push_back(static_cast<char>(c));
    if (c >= ' ' && c <= '~') return c;
    if (c == '\n') {
      eol = 1;
      return '\n';
    }
    if (c == '\t') return quote ? '\t' : ' ';
  }
}

// Skips blanks; tabs outside quotes already arrive as blanks.
void Assembler::trash() {
  int c;
  while ((c = popc()) == ' ') {
  }
  pushc(c);
}

// Starts the next statement. Included files whose end has been read are
// closed here; returns true when the main file is exhausted.
bool Assembler::newline() {
  oldc = 0;
  lline.clear();
  eol = 0;
  oldt = 0;
  while (source->eof() || source->error()) {
    if (source->error()) fatal_error("Error Reading Source File");
    if (filesp == 0) return true;
    filestk[filesp].reset();
    filesp--;
    source = filestk[filesp].get();
  }
  return false;
}

}  // namespace morvik
