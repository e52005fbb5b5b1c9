// The bare-board host. Only the console port does anything: IN reads a
// byte of standard input, OUT writes one to standard output; every other
// port reads FFH, as an empty bus does, and ignores what is written.
#include "sim/board.h"

#include <cctype>

namespace morvik::sim {

bool parse_irq(const std::string& text, IrqEvent& ev) {
  std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < colon; i++) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || t > (~0ull - 9) / 10) return false;
    t = t * 10 + static_cast<unsigned>(text[i] - '0');
  }
  std::string line;
  for (char c : text.substr(colon + 1))
    line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ev = IrqEvent{t};
  if (line == "TRAP")
    ev.line = Line::trap;
  else if (line == "RST7.5")
    ev.line = Line::rst75;
  else if (line == "RST6.5")
    ev.line = Line::rst65;
  else if (line == "RST5.5")
    ev.line = Line::rst55;
  else if (line == "INTR")
    ev.line = Line::intr;
  else if (line.size() == 6 && line.compare(0, 5, "INTR:") == 0 && line[5] >= '0' && line[5] <= '7')
    ev.line = Line::intr, ev.rst = static_cast<std::uint8_t>(line[5] - '0');
  else
    return false;
  return true;
}

std::uint8_t BoardHost::in(std::uint8_t port) {
  if (port != port_) return 0xFF;
  int c = con_.get();
  return static_cast<std::uint8_t>(c < 0 ? 0x1A : c);
}

void BoardHost::out(std::uint8_t port, std::uint8_t value) {
  if (port == port_)
    con_.put(static_cast<char>(value));
  else if (unwired_ < 0)
    unwired_ = port;
}

}  // namespace morvik::sim
