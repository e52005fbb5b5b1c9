// MORVIK simulator: program images read from Intel HEX, CP/M .com and raw
// binary files (loader.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::sim {

// 64 KiB of memory as a file fills it: the bytes, which of them the file
// gave, and the start address its start record names.
struct Image {
  std::array<std::uint8_t, 0x10000> mem{};
  std::array<bool, 0x10000> loaded{};
  bool has_start = false;
  std::uint16_t start = 0;
  void put(std::uint16_t at, std::uint8_t b) { mem[at] = b, loaded[at] = true; }
};

enum class FileKind { HEX, COM, RAW, SOURCE };

// The kind a file's name gives: .hex and .ihx are Intel HEX, .com a CP/M
// program, .bin raw; anything else is a source (letter case ignored).
FileKind kind_of_name(std::string_view name);

// Reads Intel HEX text into `img`: data records (00) where they say, the
// start from a start record (03, 05), or from the end record (01) when its
// address is not merely where the data stopped, or where a final ORG or DS
// left it, but holds loaded bytes: that is how an END operand is recorded.
// Lines end in LF or CR LF, blank lines and trailing blanks are skipped,
// hex digits are read in either case, and a 1AH byte (CP/M's end of text)
// or the end record ends the text; text without an end record is cut short.
// Returns "" or the message of the first bad line.
std::string load_hex(std::string_view text, Image& img);
// The same from the file `name`, read a block at a time, so that a file of
// any size (or no end) is read only as far as its first bad line; the file
// is opened once, so a pipe loads too. When the file does not read, that is
// `unreadable` (as strerror says it) and the result is "".
std::string load_hex_file(const std::string& name, Image& img, std::string& unreadable);
// Up to `limit` bytes of a file, and one more when it has them (so that a
// caller can tell a file larger than it takes); "" or why it does not read
// (missing, a folder, unreadable), as strerror says it.
std::string read_file(const std::string& name, std::string& out, std::size_t limit);
// Copies `bytes` to `at` on, wrapping at 64 KiB; "" or why it cannot.
std::string load_raw(std::string_view bytes, std::uint16_t at, Image& img);

}  // namespace morvik::sim
