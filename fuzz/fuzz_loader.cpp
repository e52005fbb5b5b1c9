// Fuzz target for what the simulator's command lines read: Intel HEX text,
// raw and .com images, and the options of morvik-run and morvik-dis. The
// first byte chooses:
//   0-3  the rest is HEX text. It must load or give a message; loaded, it
//        must load the same with CR LF line ends and with 1AH and junk
//        after it, and its image must disassemble.
//   4    the rest is a raw image at the address of bytes 1-2: every byte
//        lands where it says, wrapping at 64 KiB, or it is refused as larger.
//   5-7  the rest, split at NUL bytes, is morvik-run's command line (5, 6)
//        or morvik-dis's (7): it reads or gives a message, and the same
//        either way when read twice.
// Nothing is run and no file is opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cli.h"
#include "sim/disasm.h"
#include "sim/loader.h"

namespace {

using namespace morvik::sim;

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const Image& a, const Image& b) {
  return a.mem == b.mem && a.loaded == b.loaded && a.has_start == b.has_start && a.start == b.start;
}

void hex(std::string_view text) {
  auto img = std::make_unique<Image>();
  std::string e = load_hex(text, *img);
  if (!e.empty()) return;
  // The same text with CR LF line ends (up to a 1AH, which ends it).
  std::string crlf;
  for (char c : text.substr(0, text.find('\x1A'))) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto again = std::make_unique<Image>();
  check(load_hex(crlf, *again).empty() && same(*img, *again));
  again = std::make_unique<Image>();
  check(load_hex(std::string(text) + "\n\x1A:junk", *again).empty() && same(*img, *again));
  std::size_t n = 0;
  for (bool b : img->loaded) n += b;
  if (n <= 4096) check(!disassemble_image(*img, true, Model::i8085).empty());
}

void raw(std::string_view bytes, std::uint16_t at) {
  auto img = std::make_unique<Image>();
  std::string e = load_raw(bytes, at, *img);
  if (bytes.size() > 0x10000) return check(!e.empty());
  check(e.empty());
  for (std::size_t i = 0; i < bytes.size(); i++) {
    std::uint16_t a = static_cast<std::uint16_t>(at + i);
    check(img->loaded[a] && img->mem[a] == static_cast<std::uint8_t>(bytes[i]));
  }
}

void options(std::string_view text, bool run) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nul = text.find('\0', at);
    if (nul == std::string_view::npos) nul = text.size();
    args.emplace_back(text.substr(at, nul - at));
    at = nul + 1;
  }
  std::string e = run ? run_usage_error(args) : dis_usage_error(args);
  check(e == (run ? run_usage_error(args) : dis_usage_error(args)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] & 7) {
    case 4:
      if (rest.size() >= 2)
        raw(rest.substr(2), static_cast<std::uint16_t>(static_cast<std::uint8_t>(rest[0]) << 8 |
                                                       static_cast<std::uint8_t>(rest[1])));
      break;
    case 5:
    case 6: options(rest, true); break;
    case 7: options(rest, false); break;
    default: hex(rest);
  }
  return 0;
}
