// The symbol table: names defined by labels, EQU and SET, matched exactly as
// written. An open-addressing hash index (linear probing, at most half full)
// gives constant-time lookup whatever order the names come in, so a program
// that defines its names in ascending order costs no more than any other.
// Each node is stored with its name right behind it, so a lookup touches one
// slot and one node. The listing sorts the names once, in byte order.
#include <algorithm>
#include <cstring>
#include <new>

#include "morvik.h"

namespace morvik {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

// FNV-1a: cheap and good enough for identifiers.
std::uint64_t SymbolTable::hash_of(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The slot holding `nam`, or the empty slot where it belongs.
std::size_t SymbolTable::probe(std::string_view nam, std::uint64_t h) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.sym || (s.hash == h && s.sym->sname == nam)) return i;
  }
}

SYMBOL* SymbolTable::make_node(std::string_view nam) {
  std::size_t need = (sizeof(SYMBOL) + nam.size() + 7) & ~std::size_t{7};
  char* at;
  if (need > kChunk / 4) {  // a long name gets a block of its own
    chunks_.emplace_back(new char[need]);
    at = chunks_.back().get();
  } else {
    if (need > chunk_left_) {
      chunks_.emplace_back(new char[kChunk]);
      chunk_at_ = chunks_.back().get();
      chunk_left_ = kChunk;
    }
    at = chunk_at_;
    chunk_at_ += need;
    chunk_left_ -= need;
  }
  char* name = at + sizeof(SYMBOL);
  std::memcpy(name, nam.data(), nam.size());
  return new (at) SYMBOL{0, 0, std::string_view(name, nam.size())};
}

void SymbolTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.sym) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].sym) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

SYMBOL* SymbolTable::new_symbol(std::string_view nam) {
  try {
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
    std::uint64_t h = hash_of(nam);
    std::size_t i = probe(nam, h);
    if (slots_[i].sym) return slots_[i].sym;
    nodes_.push_back(nullptr);  // room first, so that no node is lost
    SYMBOL* sp = nodes_.back() = make_node(nam);
    slots_[i] = {h, sp};
    return sp;
  } catch (const std::bad_alloc&) {
    throw FatalError("Too Many Symbols");
  }
}

SYMBOL* SymbolTable::find_symbol(std::string_view nam) const {
  if (nodes_.empty()) return nullptr;
  return slots_[probe(nam, hash_of(nam))].sym;
}

std::vector<const SYMBOL*> SymbolTable::sorted() const {
  std::vector<const SYMBOL*> v(nodes_.begin(), nodes_.end());
  std::sort(v.begin(), v.end(),
            [](const SYMBOL* a, const SYMBOL* b) { return a->sname < b->sname; });
  return v;
}

}  // namespace morvik
