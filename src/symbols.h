// MORVIK: the symbol table (symbols.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "keywords.h"

namespace morvik {

// ---------------------------------------------------------------- symbols
constexpr u16 SYM_PENDING = 0x8000;
constexpr u16 SYM_REDEFINABLE = 0x4000;

struct SYMBOL {
  u16 attr = 0;
  u16 valu = 0;
  std::uint32_t made = 0;  // its place in the order the names were made
  std::string_view sname;  // points into the table's own storage
};

// Symbols by exact name, in an open-addressing hash index so that lookup costs
// the same whatever order the names come in; the listing sorts them once, in
// byte order. Nodes and names never move or die, so a SYMBOL* stays valid for
// the whole run.
class SymbolTable {
 public:
  SYMBOL* new_symbol(std::string_view nam);
  SYMBOL* find_symbol(std::string_view nam) const;
  // Starts reading the slot of `nam`, for a lookup that follows soon.
  void prefetch(std::string_view nam) const;
  // The same for a name being defined again, as pass 2 does, in the order
  // the names were made: the node after the one last found this way is tried
  // first. restart() goes back to the first.
  SYMBOL* find_defined(std::string_view nam);
  void restart() { next_ = 0; }
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  std::vector<const SYMBOL*> sorted() const;  // byte order of names

 private:
  static std::uint64_t hash_of(std::string_view s);
  static bool same_name(std::string_view a, std::string_view b);
  std::size_t probe(std::string_view nam, std::uint64_t h) const;
  SYMBOL* make_node(std::string_view nam);
  void grow();
  // Slot i is empty when tags_[i] is 0; otherwise it holds syms_[i], and
  // tags_[i] is its hash's top seven bits with the high bit set.
  std::vector<std::uint8_t> tags_;
  std::vector<SYMBOL*> syms_;
  std::vector<SYMBOL*> nodes_;  // in order of definition
  std::size_t next_ = 0;        // of nodes_, for find_defined
  // Each node is allocated with its name right behind it, in large blocks.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_left_ = 0;
  char* chunk_at_ = nullptr;
};

}  // namespace morvik
