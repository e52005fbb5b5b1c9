// MORVIK simulator: the bare-board host: a console port on standard input
// and output, and interrupts raised at given T-state counts (board.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/cpu.h"

namespace morvik::sim {

// An interrupt line raised once the T-state count reaches `at`.
struct IrqEvent {
  std::uint64_t at = 0;
  Line line = Line::trap;
  std::uint8_t rst = 7;  // INTR: the RST the device gives at INTA
};

// "T:LINE": LINE is TRAP, RST7.5, RST6.5, RST5.5, INTR (RST 7) or INTR:N
// (RST N), in either case. False when the text is no such event.
bool parse_irq(const std::string& text, IrqEvent& ev);

class BoardHost : public Ports {
 public:
  // `console_port` < 0: no console port.
  BoardHost(HostConsole& con, int console_port) : con_(con), port_(console_port) {}
  std::uint8_t in(std::uint8_t port) override;  // console: a byte of input, 1AH after its end
  void out(std::uint8_t port, std::uint8_t value) override;  // console: the byte to output
  // The first port written that is not the console, -1 for none: what a
  // run without --console may have meant to print on.
  int first_unwired_out() const { return unwired_; }

 private:
  int unwired_ = -1;
  HostConsole& con_;
  int port_;
};

}  // namespace morvik::sim
