// Program images. Intel HEX is read record by record: ':' count, address,
// type, data, checksum, all in hex digits, the bytes summing to zero. A
// file over 64 KiB, or HEX with a record that does not read or no end
// record, is refused with the reason. Files are read in blocks and only as
// far as they are needed, so a device with no end is no hang.
#include "sim/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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

// The longest line that can be a record: ':', 255 data bytes and the five
// others in hex digits, and room for trailing blanks.
constexpr std::size_t kRecordMax = 1 + 2 * (255 + 5) + 64;

// Intel HEX a line at a time; the state between lines is where the data
// stopped and whether the end record has been read.
class HexReader {
 public:
  explicit HexReader(Image& img) : img_(img) {}
  // One line, without its '\n'; "" or its message. Lines after the end
  // record are not looked at.
  std::string line(std::string_view line);
  // The text has ended: "" or why it is cut short.
  std::string finish() const {
    return ended_ ? "" : "no end record (type 01): the file is cut short";
  }
  bool ended() const { return ended_; }

 private:
  Image& img_;
  unsigned lineno_ = 0;
  bool ended_ = false;
  unsigned data_end_ = 0x10000;  // where the last data record stopped; none yet
};

std::string HexReader::line(std::string_view line) {
  if (ended_) return "";
  lineno_++;
  std::string bad = "line " + std::to_string(lineno_) + ": ";
  if (line.size() > kRecordMax) return bad + "not an Intel HEX record";
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  if (line.empty()) return "";
  if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0 || line.size() > 1 + 2 * 260)
    return bad + "not an Intel HEX record";
  std::uint8_t rec[255 + 5];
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
        img_.put(static_cast<std::uint16_t>(addr + i), rec[4 + i]);
      data_end_ = (addr + rec[0]) & 0xFFFF;
      break;
    case 0x01:
      // A start is an address the program loads something at; anything
      // else is where a final ORG or DS left the location counter.
      if (!img_.has_start && addr != data_end_ && addr != 0 && img_.loaded[addr])
        img_.has_start = true, img_.start = static_cast<std::uint16_t>(addr);
      ended_ = true;
      break;
    case 0x03:
    case 0x05:
      if (rec[0] != 4) return bad + "a start record holds four bytes";
      img_.has_start = true;
      img_.start = static_cast<std::uint16_t>(rec[6] << 8 | rec[7]);  // IP, or EIP's low half
      break;
    default: return bad + "record type " + std::to_string(rec[3]) + " is not for a 64 KiB memory";
  }
  return "";
}

// Hands the text's lines to `hex`, up to a 1AH byte; a piece after the
// last '\n' is kept in `carry` for the next block (`last`: there is none).
std::string hex_lines(HexReader& hex, std::string_view text, std::string& carry, bool last) {
  std::size_t eot = text.find('\x1A');
  bool stop = eot != std::string_view::npos;
  if (stop) text = text.substr(0, eot);
  for (std::size_t at = 0; at < text.size() && !hex.ended();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      carry.append(text.substr(at));
      // No record is this long: say so now, not at the end of an endless line.
      if (carry.size() > kRecordMax) return hex.line(carry);
      break;
    }
    std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    std::string e;
    if (carry.empty()) {
      e = hex.line(line);
    } else {
      carry.append(line);
      e = hex.line(carry);
      carry.clear();
    }
    if (!e.empty()) return e;
  }
  if ((last || stop) && !carry.empty()) {
    std::string e = hex.line(carry);
    carry.clear();
    if (!e.empty()) return e;
  }
  return "";
}

// Reads `name` a block at a time into `take(block)`, until it returns
// false or the file ends; "" or why it does not read.
template <class Take>
std::string read_blocks(const std::string& name, Take take) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  char buf[1 << 16];
  std::string why;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0 || !take(std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  return why;
}
}  // namespace

std::string load_hex(std::string_view text, Image& img) {
  HexReader hex(img);
  std::string carry;
  std::string e = hex_lines(hex, text, carry, true);
  return e.empty() ? hex.finish() : e;
}

std::string load_hex_file(const std::string& name, Image& img, std::string& unreadable) {
  HexReader hex(img);
  std::string carry, e;
  bool stopped = false;
  unreadable = read_blocks(name, [&](std::string_view block) {
    stopped = block.find('\x1A') != std::string_view::npos;
    e = hex_lines(hex, block, carry, false);
    return e.empty() && !hex.ended() && !stopped;
  });
  if (!unreadable.empty()) return "";
  if (e.empty() && !carry.empty()) e = hex_lines(hex, "", carry, true);
  return e.empty() ? hex.finish() : e;
}

std::string read_file(const std::string& name, std::string& out, std::size_t limit) {
  out.clear();
  return read_blocks(name, [&](std::string_view block) {
    out.append(block.substr(0, limit + 1 - out.size()));
    return out.size() <= limit;
  });
}

std::string load_raw(std::string_view bytes, std::uint16_t at, Image& img) {
  if (bytes.size() > 0x10000) return "larger than the 64 KiB of memory";
  for (std::size_t i = 0; i < bytes.size(); i++)
    img.put(static_cast<std::uint16_t>(at + i), static_cast<std::uint8_t>(bytes[i]));
  return "";
}

}  // namespace morvik::sim
