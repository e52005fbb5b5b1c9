// MORVIK: macro definitions and the state of the macro language (macros.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostics.h"
#include "files.h"
#include "keywords.h"
#include "reader.h"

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

// The definition being recorded and the expansion state of a pass. Both
// passes define the same macros and make the same local names, so reset()
// starts each pass from nothing.
struct MacroState {
  struct Definition {
    u16 word = 0;                     // MW_MACRO, MW_REPT, MW_IRP or MW_IRPC
    std::shared_ptr<MacroBody> body;  // null: the definition is only skipped
    std::string name;
    std::vector<std::string> items;
    std::size_t count = 0;
    bool in_prologue = true;  // no statement but LOCAL yet
    unsigned lines = 0;
  };
  std::unordered_map<std::string, std::shared_ptr<const MacroBody>> defined;  // by name
  Definition def;
  int def_depth = 0;          // nesting of the definition being read (0: none)
  std::size_t def_input = 0;  // inputs.size() when it began
  unsigned long expanded = 0;
  unsigned local_count = 0;
  int if_floor = 0;         // ifstack level below which the innermost expansion may not close
  int exitm = 0;            // EXITM ran: the innermost expansion ends at the next statement
  int nul_ok = 0;           // an IF inside an expansion: NUL is the test of what follows
  int pending = 0;          // an error for the next statement (an input ended badly):
  Diag pending_diag{};      // its case
  std::string pending_arg;  // and the name it gives
  std::string scratch;      // expansion text being built
  std::vector<std::unique_ptr<SourceFile>> spare;  // expansion inputs for reuse

  void reset() {
    defined.clear();
    def_depth = 0;
    def.body.reset();
    expanded = 0;
    local_count = 0;
    if_floor = 0;
    exitm = 0;
    nul_ok = 0;
    pending = 0;
  }
};

}  // namespace morvik
