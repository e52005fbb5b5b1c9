// MORVIK: macro definitions and the reader's inputs (macros.cpp, reader.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files.h"
#include "keywords.h"

namespace morvik {

// ---------------------------------------------------------------- macros
// macros.cpp: definitions recorded as text, and expansions read as inputs.
constexpr int MAX_EXPANSIONS = 64;                 // expansions open at once
constexpr unsigned long MAX_EXPANDED = 1ul << 24;  // expanded lines in one pass

// The words of the macro language (MW_...), looked up only where no
// instruction or directive matched, so that none of them is reserved.
enum MacroWord : u16 { MW_ENDM = 1, MW_EXITM, MW_IRP, MW_IRPC, MW_LOCAL, MW_MACRO, MW_REPT };
const OPCODE* find_macro_word(std::string_view nam);

// A recorded body: its lines, each ending in '\n', and where in them a
// parameter or local name stands (with the `&` joined to it), in order.
struct MacroBody {
  struct Cut {
    std::uint32_t from, to;  // the text [from, to) is replaced
    std::uint32_t name;      // by the value of names[name]
  };
  std::string text;
  std::vector<Cut> cuts;
  std::vector<std::string> names;  // the parameters, then the LOCAL names
  std::size_t nparams = 0;
  unsigned prologue = 0;       // leading body lines in which LOCAL may stand
  std::string file;            // where the body was written, for -e
  std::vector<unsigned> line;  // the line in `file` of each body line
};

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

}  // namespace morvik
