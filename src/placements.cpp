// Where the bytes of each statement came from, for a debugger: in pass 2,
// when the run collects them, every statement that gave bytes is recorded
// with its first address, its size, the file and line a diagnostic there
// would name (for an expansion, the body's line and the chain of calls),
// and its text as the listing shows it.
#include "morvik.h"

namespace morvik {

void Assembler::place_statement() {
  int level = level_of(cur.stmt_src);
  Diagnostic at = located(level);
  Placement p;
  p.address = static_cast<u16>(pc - bytes);
  p.size = static_cast<unsigned>(bytes);
  p.file = std::move(at.file);
  p.line = at.line;
  std::string_view text = lline;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  p.text = text;
  p.context = std::move(at.context);
  console.placements->push_back(std::move(p));
}

}  // namespace morvik
