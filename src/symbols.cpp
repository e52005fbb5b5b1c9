// The symbol table: names defined by labels, EQU and SET, matched exactly as
// written. An open-addressing hash index (linear probing, at most half full)
// gives constant-time lookup whatever order the names come in, so a program
// that defines its names in ascending order costs no more than any other. The
// listing sorts the names once, in byte order.
#include <algorithm>
#include <cstring>
#include <new>

#include "morvik.h"

namespace morvik {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

// FNV-1a: cheap and good enough for identifiers.
std::uint32_t SymbolTable::hash_of(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The slot holding `nam`, or the empty slot where it belongs.
std::size_t SymbolTable::probe(std::string_view nam, std::uint32_t h) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.node == 0) return i;
    if (s.hash == h && nodes_[s.node - 1].sname == nam) return i;
  }
}

std::string_view SymbolTable::keep_name(std::string_view nam) {
  if (nam.size() > kChunk / 4) {  // a long name gets a block of its own
    chunks_.emplace_back(new char[nam.size()]);
    std::memcpy(chunks_.back().get(), nam.data(), nam.size());
    return {chunks_.back().get(), nam.size()};
  }
  if (nam.size() > chunk_left_) {
    chunks_.emplace_back(new char[kChunk]);
    chunk_at_ = chunks_.back().get();
    chunk_left_ = kChunk;
  }
  std::memcpy(chunk_at_, nam.data(), nam.size());
  std::string_view kept(chunk_at_, nam.size());
  chunk_at_ += nam.size();
  chunk_left_ -= nam.size();
  return kept;
}

void SymbolTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.node == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].node != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

SYMBOL* SymbolTable::new_symbol(std::string_view nam) {
  try {
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
    std::uint32_t h = hash_of(nam);
    std::size_t i = probe(nam, h);
    if (slots_[i].node != 0) return &nodes_[slots_[i].node - 1];
    SYMBOL& sp = nodes_.emplace_back();
    sp.sname = keep_name(nam);
    slots_[i] = {h, static_cast<std::uint32_t>(nodes_.size())};
    return &sp;
  } catch (const std::bad_alloc&) {
    throw FatalError("Too Many Symbols");
  }
}

SYMBOL* SymbolTable::find_symbol(std::string_view nam) const {
  if (nodes_.empty()) return nullptr;
  std::size_t i = probe(nam, hash_of(nam));
  if (slots_[i].node == 0) return nullptr;
  return const_cast<SYMBOL*>(&nodes_[slots_[i].node - 1]);
}

std::vector<const SYMBOL*> SymbolTable::sorted() const {
  std::vector<const SYMBOL*> v;
  v.reserve(nodes_.size());
  for (const SYMBOL& sp : nodes_) v.push_back(&sp);
  std::sort(v.begin(), v.end(), [](const SYMBOL* a, const SYMBOL* b) { return a->sname < b->sname; });
  return v;
}

}  // namespace morvik
