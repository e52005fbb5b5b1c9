// What the command lines of morvik-run and morvik-dis share: their help
// text's frame, the numbers their options take, whole writes.
#include "sim/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "keywords.h"

namespace morvik::sim {

std::string usage_text(const char* name, const char* operands, const char* what,
                       const OptionTable& t) {
  return std::string("Usage: ") + name + " [options] " + operands + "\n" + what + "\n\n" +
         option_lines(t) + "\nThe manual page " + name + "(1) tells the rest.\n";
}

bool word_value(const std::string& s, std::uint16_t& v, unsigned max) {
  u16 x = 0;
  // This checks only the syntax; x is dropped, and the value is worked out again below in a wider
  // type.
  if (!parse_number(s, x)) return false;
  int base = radix_suffix(static_cast<unsigned char>(s.back()));
  std::string digits = base ? s.substr(0, s.size() - 1) : s;
  if (digits.size() > 17) return false;
  unsigned long long full = std::strtoull(digits.c_str(), nullptr, base ? base : 10);
  v = static_cast<std::uint16_t>(full);
  // The test uses the untruncated value: a full of 65536 leaves 0 in v yet still fails against
  // 0xFFFF. So v is changed even on false.
  return full <= max;
}

bool count_value(const std::string& s, std::uint64_t& v) {
  if (s.empty() || s.size() > 20) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v cannot wrap: after 1844674407370955161 a final 5 gives 2^64 -
    // 1 and passes, a 6 is refused.
    if (v > (~0ull - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

bool write_all(int fd, std::string_view s) {
  std::size_t at = 0;
  while (at < s.size()) {
    ssize_t n = ::write(fd, s.data() + at, s.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes nothing sets no errno and could repeat forever, so it ends here as EIO.
    if (n == 0) return errno = EIO, false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace morvik::sim
