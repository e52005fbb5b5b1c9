// MORVIK simulator: the 8085/8080 CPU core. The instruction set is not in
// yet: every opcode runs as NOP, so that hosts can be built against the
// interface.
#include "sim/cpu.h"

#include <utility>

namespace morvik::sim {

int tstates(Model model, std::uint8_t opcode, bool taken) {
  (void)model, (void)opcode, (void)taken;
  return 4;
}

Cpu::Cpu(Model model, Ports* ports) : model_(model), ports_(ports) { reset(); }

void Cpu::set_ports(Ports* ports) { ports_ = ports; }

void Cpu::reset() {
  regs.PC = 0;
  irq_.ie = irq_.ei_delay = irq_.halted = irq_.trap = irq_.r75 = false;
  irq_.mask = 7;
}

Stop Cpu::run(std::uint64_t budget) {
  std::uint64_t limit = cycles + budget;
  while (cycles < limit) {
    if (Stop s = step(); s != Stop::budget) return s;
  }
  return Stop::budget;
}

Stop Cpu::step() {
  if (stop_request_) {
    stop_request_ = false;
    return Stop::host;
  }
  if (trace_) trace_(*this);
  regs.PC++;
  cycles += 4;
  instructions++;
  return Stop::budget;
}

void Cpu::raise(Line line, std::uint8_t rst) {
  switch (line) {
    case Line::trap: irq_.trap = true; break;
    case Line::rst75: irq_.r75 = true; break;
    case Line::rst65: irq_.r65 = true; break;
    case Line::rst55: irq_.r55 = true; break;
    case Line::intr: irq_.intr = true, irq_.intr_rst = rst & 7; break;
  }
}

void Cpu::lower(Line line) {
  switch (line) {
    case Line::trap: irq_.trap = false; break;
    case Line::rst75: break;  // an edge stays latched
    case Line::rst65: irq_.r65 = false; break;
    case Line::rst55: irq_.r55 = false; break;
    case Line::intr: irq_.intr = false; break;
  }
}

std::uint8_t Cpu::rim() const {
  return static_cast<std::uint8_t>(irq_.sid << 7 | irq_.r75 << 6 | irq_.r65 << 5 | irq_.r55 << 4 |
                                   irq_.ie << 3 | irq_.mask);
}

void Cpu::set_breakpoint(std::uint16_t addr, bool on) {
  if (breakpoints_[addr] != on) breakpoint_count_ += on ? 1 : -1;
  breakpoints_[addr] = on;
}

void Cpu::clear_breakpoints() {
  breakpoints_.reset();
  breakpoint_count_ = 0;
}

void Cpu::set_trace(Trace trace) { trace_ = std::move(trace); }

}  // namespace morvik::sim
