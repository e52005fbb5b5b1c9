// MORVIK: letter case and hex digits, as every output and every lookup uses
// them. Only ASCII letters have a case; other bytes stay as they are.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace morvik {

// ---------------------------------------------------------------- letter case
constexpr int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
constexpr int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The same text when the case of letters is ignored.
constexpr bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++)
    if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// ---------------------------------------------------------------- hex digits
// The two hex digits of every byte: the listing and PRINT write them in
// lower case, the HEX records and the messages in upper case.
struct HexPairs {
  std::array<char, 512> d;
};
constexpr HexPairs hex_pairs(const char* digits) {
  HexPairs t{};
  for (int b = 0; b < 256; b++) t.d[2 * b] = digits[b >> 4], t.d[2 * b + 1] = digits[b & 15];
  return t;
}
inline constexpr HexPairs hex_lower = hex_pairs("0123456789abcdef");
inline constexpr HexPairs hex_upper = hex_pairs("0123456789ABCDEF");

// Puts the two digits of the byte `b` at `at`.
inline void put_hex2(char* at, unsigned b, const HexPairs& t) {
  std::memcpy(at, &t.d[2 * (b & 0xFF)], 2);
}
// Puts the four digits of the word `v` at `at`.
inline void put_hex4(char* at, unsigned v, const HexPairs& t) {
  put_hex2(at, v >> 8, t);
  put_hex2(at + 2, v, t);
}
inline void append_hex4(std::string& s, unsigned v, const HexPairs& t) {
  char d[4];
  put_hex4(d, v, t);
  s.append(d, 4);
}

}  // namespace morvik
