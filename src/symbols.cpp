// The symbol table: names defined by labels, EQU and SET, matched exactly as
// written. An open-addressing hash index (linear probing, at most 3/4 full)
// gives constant-time lookup whatever order the names come in, so a program
// that defines its names in ascending order costs no more than any other.
// Each slot has a one-byte tag from the hash, kept apart from the pointers,
// so that a probe reads a few bytes of one small array and, nearly always,
// only the node it is looking for; each node is stored with its name right
// behind it. The listing sorts the names once, in byte order, by a radix
// sort on their first 16 bytes.
//
// Assembler::define_symbol keeps the two-pass protocol of every definition.
#include <algorithm>
#include <cstring>
#include <new>

#include "morvik.h"

namespace morvik {

namespace {
constexpr std::size_t kChunk = 1 << 16;

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
std::uint32_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
std::uint8_t tag_of(std::uint64_t h) { return static_cast<std::uint8_t>(h >> 57 | 0x80); }
}  // namespace

// Eight bytes at a time; the last (or only short) piece is read as loads that
// may overlap, so no byte outside the name is touched.
std::uint64_t SymbolTable::hash_of(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = n * kMul;
  for (; n > 8; p += 8, n -= 8) h = (h ^ load8(p)) * kMul;
  std::uint64_t last;
  if (n == 8)
    last = load8(p);
  else if (n >= 4)
    last = load4(p) | std::uint64_t{load4(p + n - 4)} << 32;
  else if (n > 0)
    last = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<unsigned char>(p[n - 1]) << 16;
  else
    last = 0;
  h = (h ^ last) * kMul;
  h ^= h >> 32;  // the low bits, which pick the slot, from all of the name
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// The same bytes, compared in place as loads of eight or four that may
// overlap, as hash_of reads them.
bool SymbolTable::same_name(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 0; i < n; i++)
    if (p[i] != q[i]) return false;
  return true;
}

// The slot holding `nam`, or the empty slot where it belongs. The tag rules
// out nearly every other name before its node is read.
std::size_t SymbolTable::probe(std::string_view nam, std::uint64_t h) const {
  std::size_t mask = tags_.size() - 1;
  std::uint8_t tag = tag_of(h);
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    std::uint8_t t = tags_[i];
    if (t == 0 || (t == tag && same_name(syms_[i]->sname, nam))) return i;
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
  return new (at) SYMBOL{0, 0, static_cast<std::uint32_t>(nodes_.size() - 1),
                         std::string_view(name, nam.size())};
}

void SymbolTable::grow() {
  std::size_t size = tags_.empty() ? 1024 : tags_.size() * 2;
  tags_.assign(size, 0);
  syms_.assign(size, nullptr);
  std::size_t mask = size - 1;
  for (SYMBOL* sp : nodes_) {
    std::uint64_t h = hash_of(sp->sname);
    std::size_t i = h & mask;
    while (tags_[i]) i = (i + 1) & mask;
    tags_[i] = tag_of(h);
    syms_[i] = sp;
  }
}

SYMBOL* SymbolTable::new_symbol(std::string_view nam) {
  try {
    if ((nodes_.size() + 1) * 4 > tags_.size() * 3) grow();
    std::uint64_t h = hash_of(nam);
    std::size_t i = probe(nam, h);
    if (tags_[i]) return syms_[i];
    nodes_.push_back(nullptr);  // room first, so that no node is lost
    SYMBOL* sp = nodes_.back() = make_node(nam);
    tags_[i] = tag_of(h);
    syms_[i] = sp;
    return sp;
  } catch (const std::bad_alloc&) {
    fatal_error(FATAL_SYMBOLS);
  }
}

SYMBOL* SymbolTable::find_symbol(std::string_view nam) const {
  if (nodes_.empty()) return nullptr;
  return syms_[probe(nam, hash_of(nam))];
}

void SymbolTable::prefetch(std::string_view nam) const {
  if (tags_.empty()) return;
  std::size_t i = hash_of(nam) & (tags_.size() - 1);
  __builtin_prefetch(&tags_[i]);
  __builtin_prefetch(&syms_[i]);
}

// Names defined again come in the order they were made, so the next node
// nearly always holds the name, and the index is read only where the order
// breaks (a SET name set again, a branch that pass 2 takes otherwise); the
// order goes on from the name found there.
SYMBOL* SymbolTable::find_defined(std::string_view nam) {
  if (next_ < nodes_.size() && same_name(nodes_[next_]->sname, nam)) return nodes_[next_++];
  SYMBOL* sp = find_symbol(nam);
  if (sp && sp->made >= next_) next_ = std::size_t{sp->made} + 1;
  return sp;
}

namespace {
// A name's first 16 bytes, big-endian and padded with zeros, so that two keys
// compare as the names do unless they are equal; only then is the rest of
// the names compared.
struct SortEntry {
  std::uint64_t hi, lo;
  const SYMBOL* sym;
};

std::uint64_t key8(std::string_view s, std::size_t from) {
  std::uint64_t k = 0;
  for (std::size_t i = from; i < from + 8; i++)
    k = k << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  return k;
}

bool entry_less(const SortEntry& a, const SortEntry& b) {
  if (a.hi != b.hi) return a.hi < b.hi;
  if (a.lo != b.lo) return a.lo < b.lo;
  return a.sym->sname < b.sym->sname;
}

unsigned key_byte(const SortEntry& e, int d) {
  return static_cast<unsigned>((d < 8 ? e.hi : e.lo) >> (56 - 8 * (d & 7))) & 0xFF;
}

// A run this short is sorted by comparisons.
constexpr std::size_t kRadixMin = 48;

// Most-significant-byte radix sort of `a[0..n)` on key bytes `d` to 15, the
// buckets moved through `tmp` (room for n); equal keys end in entry_less.
void radix_sort(SortEntry* a, SortEntry* tmp, std::size_t n, int d) {
  for (; n >= kRadixMin && d < 16; d++) {
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; i++) count[key_byte(a[i], d)]++;
    if (count[key_byte(a[0], d)] == n) continue;  // one bucket: nothing to move
    std::size_t at[256];
    std::size_t sum = 0;
    for (int b = 0; b < 256; b++) at[b] = sum, sum += count[b];
    for (std::size_t i = 0; i < n; i++) tmp[at[key_byte(a[i], d)]++] = a[i];
    std::memcpy(a, tmp, n * sizeof *a);
    for (std::size_t b = 0, from = 0; b < 256; from += count[b], b++)
      if (count[b] > 1) radix_sort(a + from, tmp, count[b], d + 1);
    return;
  }
  std::sort(a, a + n, entry_less);
}
}  // namespace

std::vector<const SYMBOL*> SymbolTable::sorted() const {
  std::vector<SortEntry> e(nodes_.size()), tmp(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); i++)
    e[i] = {key8(nodes_[i]->sname, 0), key8(nodes_[i]->sname, 8), nodes_[i]};
  radix_sort(e.data(), tmp.data(), e.size(), 0);
  std::vector<const SYMBOL*> v(e.size());
  for (std::size_t i = 0; i < e.size(); i++) v[i] = e[i].sym;
  return v;
}

// A name is defined in pass 1 and checked in pass 2, by a label (its value
// `value`, pc), EQU or SET (the statement's expression) or -D (`value`).
// Pass 1 keeps the first definition, except that a SET or -D name takes
// every later SET or -D; its value stays pending until pass 2 confirms it.
// Pass 2 finds what pass 1 left: a label or EQU must give the same value
// ("M"), SET changes only a SET or -D name, and -D sets its value again.
void Assembler::define_symbol(DefKind kind, std::string_view name, u16 value) {
  bool redefinable = kind == DEF_SET || kind == DEF_OPTION;
  bool computed = kind == DEF_EQU || kind == DEF_SET;
  if (pass == 1) {
    SYMBOL* sp = symbols.new_symbol(name);
    if (sp->attr != 0 && !(redefinable && (sp->attr & SYM_REDEFINABLE))) return;
    sp->attr = SYM_PENDING | (redefinable ? SYM_REDEFINABLE : 0) | KIND_VALUE;
    if (computed) {
      address = value = expr();
      if (forwd) return;  // known only in pass 2
    }
    sp->valu = value;
    return;
  }
  SYMBOL* sp = symbols.find_defined(name);
  if (!sp) {  // pass 1 did not see the definition
    error(kind == DEF_LABEL ? DIAG_P_LABEL : DIAG_P_SYMBOL, cur.stmt_start, {name});
    return;
  }
  switch (kind) {
    case DEF_LABEL:
      sp->attr = KIND_VALUE;
      if (sp->valu != value) error(DIAG_M_LABEL, cur.stmt_start, {name, sp->valu, value});
      break;
    case DEF_EQU:
      sp->attr = KIND_VALUE;  // confirmed first: its expression may name it
      address = expr();
      if (forwd) forward_error();
      if (sp->valu != address) error(DIAG_M_EQU, cur.stmt_start, {name, sp->valu, address});
      break;
    case DEF_SET:
      address = expr();
      if (forwd) {
        forward_error();
      } else if (sp->attr & SYM_REDEFINABLE) {
        sp->attr = SYM_REDEFINABLE | KIND_VALUE;
        sp->valu = address;
      } else {
        error(DIAG_M_SET, cur.stmt_start, {name});
      }
      break;
    case DEF_OPTION:
      sp->attr = SYM_REDEFINABLE | KIND_VALUE;
      sp->valu = value;
      break;
  }
}

}  // namespace morvik
