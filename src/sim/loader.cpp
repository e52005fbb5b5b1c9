// Program images. Intel HEX is read record by record: ':' count, address,
// type, data, checksum, all in hex digits, the bytes summing to zero. A
// file over 64 KiB, or HEX with a record that does not read, is refused
// with the reason.
#include "sim/loader.h"

#include <cctype>
#include <cstdio>

namespace morvik::sim {

FileKind kind_of_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return FileKind::SOURCE;
  std::string ext;
  for (char c : name.substr(dot + 1))
    ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "hex" || ext == "ihx") return FileKind::HEX;
  if (ext == "com") return FileKind::COM;
  if (ext == "bin") return FileKind::RAW;
  return FileKind::SOURCE;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
}  // namespace

std::string load_hex(std::string_view text, Image& img) {
  unsigned lineno = 0;
  bool ended = false;
  unsigned data_end = 0x10000;  // where the last data record stopped; none yet
  for (std::size_t at = 0; at < text.size() && !ended;) {
    std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    lineno++;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string bad = "line " + std::to_string(lineno) + ": ";
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
      return bad + "not an Intel HEX record";
    std::uint8_t rec[256 + 5];
    std::size_t n = (line.size() - 1) / 2;
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; i++) {
      int hi = hex_digit(line[1 + 2 * i]), lo = hex_digit(line[2 + 2 * i]);
      if (hi < 0 || lo < 0) return bad + "not an Intel HEX record";
      rec[i] = static_cast<std::uint8_t>(hi << 4 | lo);
      sum += rec[i];
    }
    if (n != rec[0] + 5u) return bad + "the record's length does not match its count";
    if (sum & 0xFF) return bad + "bad checksum";
    unsigned addr = rec[1] << 8 | rec[2];
    switch (rec[3]) {
      case 0x00:
        for (unsigned i = 0; i < rec[0]; i++)
          img.put(static_cast<std::uint16_t>(addr + i), rec[4 + i]);
        data_end = (addr + rec[0]) & 0xFFFF;
        break;
      case 0x01:
        // A start is an address the program loads something at; anything
        // else is where a final ORG or DS left the location counter.
        if (!img.has_start && addr != data_end && addr != 0 && img.loaded[addr])
          img.has_start = true, img.start = static_cast<std::uint16_t>(addr);
        ended = true;
        break;
      case 0x03:
      case 0x05:
        if (rec[0] != 4) return bad + "a start record holds four bytes";
        img.has_start = true;
        img.start = static_cast<std::uint16_t>(rec[6] << 8 | rec[7]);  // IP, or EIP's low half
        break;
      default: return bad + "record type " + std::to_string(rec[3]) + " is not for a 64 KiB memory";
    }
  }
  return "";
}

bool read_file(const std::string& name, std::string& out) {
  std::FILE* fp = std::fopen(name.c_str(), "rb");
  if (!fp) return false;
  out.clear();
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  bool ok = !std::ferror(fp);
  std::fclose(fp);
  return ok;
}

std::string load_raw(std::string_view bytes, std::uint16_t at, Image& img) {
  if (bytes.size() > 0x10000) return "larger than the 64 KiB of memory";
  for (std::size_t i = 0; i < bytes.size(); i++)
    img.put(static_cast<std::uint16_t>(at + i), static_cast<std::uint8_t>(bytes[i]));
  return "";
}

}  // namespace morvik::sim
