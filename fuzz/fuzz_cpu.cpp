// Fuzz target for the CPU core: arbitrary bytes become a memory image, run
// for a bounded number of T-states four ways (the fast loop, the loop that
// checks breakpoints, with two set and each stop resumed, the checked loop
// with a trace hook, and step() by step()), which must end in the same
// registers, counters, interrupt state and memory.
//
// The first two bytes choose the run:
//   byte 0 bit 0     the 8080 model (else the 8085)
//   byte 0 bits 1-5  interrupt lines raised before the run: TRAP, RST 7.5,
//                    6.5, 5.5, INTR (with RST byte 1 & 7)
//   byte 1           the start address's high byte, and the page of the
//                    two breakpoints (at offsets 03H and 80H)
// The rest is memory from 0000H (repeated to fill 64 KiB). IN reads the
// next input byte; OUT to port FFH asks the CPU to stop, and the run
// carries on, as a host serving a call would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/cpu.h"

namespace {

using namespace morvik::sim;

constexpr std::uint64_t budget = 20000;

struct FuzzPorts : Ports {
  const std::uint8_t* data;
  std::size_t size, next = 0;
  Cpu* cpu = nullptr;
  std::uint8_t in(std::uint8_t) override { return size ? data[next++ % size] : 0xFF; }
  void out(std::uint8_t port, std::uint8_t) override {
    if (port == 0xFF) cpu->request_stop();
  }
};

enum class Way { fast, breakpoints, traced, stepped };

void run(Cpu& cpu, const std::uint8_t* data, std::size_t size, Way way) {
  Model model = data[0] & 1 ? Model::i8080 : Model::i8085;
  cpu = Cpu(model);
  static FuzzPorts ports;
  ports.data = data + 2, ports.size = size - 2, ports.next = 0, ports.cpu = &cpu;
  cpu.set_ports(&ports);
  for (std::size_t i = 0; i < 65536; i++) cpu.mem[i] = size > 2 ? data[2 + i % (size - 2)] : 0;
  cpu.regs.PC = static_cast<std::uint16_t>(data[1] << 8);
  const Line lines[] = {Line::trap, Line::rst75, Line::rst65, Line::rst55, Line::intr};
  for (int i = 0; i < 5; i++)
    if (data[0] & (2 << i)) cpu.raise(lines[i], data[1] & 7);
  if (way == Way::traced) cpu.set_trace([](const Cpu&) {});
  if (way == Way::breakpoints) {
    cpu.set_breakpoint(static_cast<std::uint16_t>(data[1] << 8 | 0x03));
    cpu.set_breakpoint(static_cast<std::uint16_t>(data[1] << 8 | 0x80));
  }
  while (cpu.cycles < budget) {
    Stop s = way == Way::stepped ? cpu.step() : cpu.run(budget - cpu.cycles);
    if (s == Stop::halted) break;
  }
}

bool same(const Cpu& a, const Cpu& b) {
  const Registers &x = a.regs, &y = b.regs;
  const Interrupts &i = a.interrupts(), &j = b.interrupts();
  return x.A == y.A && x.F == y.F && x.bc() == y.bc() && x.de() == y.de() && x.hl() == y.hl() &&
         x.SP == y.SP && x.PC == y.PC && a.cycles == b.cycles && a.instructions == b.instructions &&
         i.ie == j.ie && i.halted == j.halted && i.mask == j.mask && i.trap == j.trap &&
         i.r75 == j.r75 && i.r65 == j.r65 && i.r55 == j.r55 && i.intr == j.intr && i.sod == j.sod &&
         a.mem == b.mem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static Cpu fast, breaks, traced, stepped;  // 64 KiB each: kept, not rebuilt on the stack
  run(fast, data, size, Way::fast);
  run(breaks, data, size, Way::breakpoints);
  run(traced, data, size, Way::traced);
  run(stepped, data, size, Way::stepped);
  if (!same(fast, breaks) || !same(fast, traced) || !same(fast, stepped)) std::abort();
  return 0;
}
