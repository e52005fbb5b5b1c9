// In-process assembly for tests: a source text in, every output back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morvik.h"

// Defined in a build under AddressSanitizer (GCC and clang alike), whose
// address space and speed some tests must allow for.
#if defined(__SANITIZE_ADDRESS__)
#define MORVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIK_ASAN 1
#endif
#endif

namespace morvik::test {

struct Result {
  int status = 0;
  std::string out;  // console text, banner included
  std::string lst;  // listing ("" when none was written)
  std::string hex;  // Intel HEX file ("" when none was written)
};

// Assembles `source` as test.asm with -l test.lst -o test.hex, in memory.
// `includes` are further files that INCL can open, by name.
Result assemble(std::string_view source, const std::map<std::string, std::string>& includes = {});

// The same with `options` (-u, ...) on the command line before the others.
Result assemble_with(const std::vector<std::string>& options, std::string_view source,
                     const std::map<std::string, std::string>& includes = {});

// The object bytes of a statement list: assembles `source` and returns the
// data bytes of the HEX file in file order (addresses are not checked).
std::vector<int> object_bytes(std::string_view source);
std::vector<int> hex_bytes(const std::string& hex);  // the data bytes of a HEX file

// The error letters of the listing lines (first column), one per line that
// carries a letter other than a blank.
std::string error_letters(const Result& r);

// The option heads of a manual page's OPTIONS section, roff escapes
// removed: the line after each ".TP".
std::vector<std::string> man_page_options(const std::string& path);

// The whole contents of a file on disk ("" when it does not open).
std::string read_file(const std::string& path);

// An assembler positioned at the start of one statement, for unit tests of
// the lexer, the evaluator and the encoder:
//
//   Statement st("1+2*3");          // pass 2 by default
//   EXPECT_EQ(st.as.expr(), 7);
//   EXPECT_EQ(st.as.errcode, ' ');
//
// `define` enters a symbol as pass 1 would have left it (SYM_PENDING set
// unless `pending` is false).
struct Statement {
  explicit Statement(std::string_view text, int pass = 2);
  void define(const std::string& name, u16 value, bool pending = false);
  MemoryFiles fs;
  std::string console_text;
  Console con;
  Assembler as;
};

}  // namespace morvik::test
