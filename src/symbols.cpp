// The symbol table: names defined by labels, EQU and SET, matched exactly as
// written. A hash index gives constant-time lookup whatever order the names
// come in; the listing sorts the names once, in byte order.
#include <algorithm>
#include <new>

#include "morvik.h"

namespace morvik {

// FNV-1a: cheap and good enough for identifiers.
std::size_t SymbolTable::Hash::operator()(std::string_view s) const noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

SYMBOL* SymbolTable::new_symbol(std::string_view nam) {
  auto it = index_.find(nam);
  if (it != index_.end()) return &it->second->sym;
  try {
    auto node = std::make_unique<Node>();
    node->name.assign(nam);
    node->sym.sname = node->name;
    SYMBOL* sp = &node->sym;
    index_.emplace(sp->sname, std::move(node));
    return sp;
  } catch (const std::bad_alloc&) {
    throw FatalError("Too Many Symbols");
  }
}

SYMBOL* SymbolTable::find_symbol(std::string_view nam) const {
  auto it = index_.find(nam);
  return it == index_.end() ? nullptr : &it->second->sym;
}

std::vector<const SYMBOL*> SymbolTable::sorted() const {
  std::vector<const SYMBOL*> v;
  v.reserve(index_.size());
  for (const auto& [name, node] : index_) v.push_back(&node->sym);
  std::sort(v.begin(), v.end(), [](const SYMBOL* a, const SYMBOL* b) { return a->sname < b->sname; });
  return v;
}

}  // namespace morvik
