// The least of a CP/M machine that the CPU exercisers need: BDOS functions
// 2 (print E) and 9 (print the $-ended string at DE), and warm boot ending
// the run. BDOS is an `OUT` to a port of the harness followed by `RET`,
// near the top of memory, so the CPU loop never watches for address 5.
// The real CP/M host is src/sim's; this one only feeds the tests and the
// benchmark.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/cpu.h"

namespace morvik::sim::test {

class CpmHarness : public Ports {
 public:
  static constexpr std::uint8_t bdos_port = 0xFE, boot_port = 0xFF;
  static constexpr std::uint16_t bdos = 0xFF00;

  explicit CpmHarness(Model model) : cpu(model, this) {}

  // Loads a .com image at 100H; false if it does not fit.
  bool load(const std::string& image) {
    if (image.size() > bdos - 0x100) return false;
    for (std::size_t i = 0; i < image.size(); i++)
      cpu.mem[0x100 + i] = static_cast<std::uint8_t>(image[i]);
    const std::uint8_t boot[] = {0xD3, boot_port, 0x76};        // OUT boot; HLT
    const std::uint8_t jmp[] = {0xC3, bdos & 0xFF, bdos >> 8};  // JMP BDOS
    const std::uint8_t serve[] = {0xD3, bdos_port, 0xC9};       // OUT bdos; RET
    for (int i = 0; i < 3; i++)
      cpu.mem[i] = boot[i], cpu.mem[5 + i] = jmp[i], cpu.mem[bdos + i] = serve[i];
    cpu.regs.PC = 0x100;
    cpu.regs.SP = bdos;
    cpu.mem[--cpu.regs.SP] = 0, cpu.mem[--cpu.regs.SP] = 0;  // a RET from the top ends the run
    return true;
  }

  // Runs until warm boot, HLT or `budget` T-states; true at warm boot.
  bool run(std::uint64_t budget) {
    Stop s = cpu.run(budget);
    return s == Stop::host && booted;
  }

  void out(std::uint8_t port, std::uint8_t) override {
    if (port == boot_port) {
      booted = true;
      cpu.request_stop();
    } else if (port == bdos_port && cpu.regs.C == 2) {
      console += static_cast<char>(cpu.regs.E);
    } else if (port == bdos_port && cpu.regs.C == 9) {
      for (std::uint16_t a = cpu.regs.de(); cpu.mem[a] != '$' && console.size() < 1 << 20; a++)
        console += static_cast<char>(cpu.mem[a]);
    }
  }

  Cpu cpu;
  std::string console;
  bool booted = false;
};

inline bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace morvik::sim::test
