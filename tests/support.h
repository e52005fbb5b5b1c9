// In-process assembly for tests: a source text in, every output back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// The object bytes of a statement list: assembles `source` and returns the
// data bytes of the HEX file in file order (addresses are not checked).
std::vector<int> object_bytes(std::string_view source);

// The error letters of the listing lines (first column), one per line that
// carries a letter other than a blank.
std::string error_letters(const Result& r);

}  // namespace morvik::test
