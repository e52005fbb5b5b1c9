// MORVIK: the reader's inputs and the reading state of a statement (reader.cpp, lexer.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace morvik {

struct MacroBody;

// ---------------------------------------------------------------- inputs
// One input of the reader: a source file, or an expansion of a macro or of a
// REPT, IRP or IRPC block, which repeats `count` times.
enum InputKind : unsigned char { INPUT_FILE, INPUT_MACRO, INPUT_REPT, INPUT_IRP, INPUT_IRPC };
struct Input {
  InputKind kind = INPUT_FILE;
  std::unique_ptr<SourceFile> src;
  // expansions only
  std::shared_ptr<const MacroBody> body;
  std::string name;               // the macro's name, for messages
  std::vector<std::string> args;  // a macro's arguments; the items of IRP and IRPC
  std::vector<std::string> locals;
  std::size_t iter = 0, count = 0;
  int ifbase = 0;        // ifsp when the expansion began
  unsigned line_no = 0;  // body line of the current repetition, from 1
};

// ---------------------------------------------------------------- cursor
// Where the reading of the current statement stands. The reader and the
// lexer write it; the statement assembler, the macro language and the
// diagnostics read it. Offsets are into the line of `stmt_src`.
struct Cursor {
  static constexpr std::size_t none = std::string_view::npos;
  SourceFile* stmt_src = nullptr;  // where the current statement is read from
  std::size_t stmt_start = 0;      // and where in its line it starts
  // What has been read of it: each statement starts with these cleared.
  int oldc = 0;      // a character pushed back, or 0
  int eol = 0;       // the statement's end has been met
  int quote = 0;     // the quote that opened the string being read, or 0
  int bang = 0;      // the statement ended at a "!"
  int lline_nl = 0;  // its text lacks a closing '\n' (after "!", or at the end of a file)
  int oldt = 0;      // the token in `token` is pushed back
  std::size_t comment_at = none;  // where its ";" comment starts, or none
  // Where things were met: each is set when its thing is read, before any
  // use, so a new statement leaves them as they are.
  std::size_t eol_at = 0;   // the statement's end (its ';', '!' or '\n')
  std::size_t op_at = 0;    // the opcode field
  std::size_t tok_at = 0;   // the token in `token`
  std::size_t expr_at = 0;  // the last expression
  int tokbad = 0;           // the token in `token` raised an error when it was read
  int bad = 0;              // the expression being read has raised an error

  // A statement starts at `at` in the line of `src`: nothing of it is read.
  void begin_statement(SourceFile* src, std::size_t at) {
    stmt_src = src;
    stmt_start = at;
    oldc = eol = quote = bang = lline_nl = oldt = 0;
    comment_at = none;
  }
};

}  // namespace morvik
