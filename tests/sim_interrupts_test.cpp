// Interrupts, masks and the debugger's controls of the CPU core: priority
// of the 8085's five inputs, SIM and RIM, the EI delay, HLT, TRAP's view of
// the enable; then budgets, breakpoints, the trace hook and stops from a
// port.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "sim/cpu.h"

using namespace morvik::sim;

namespace {

// A Cpu with `code` at 0100H, SP at 8000H, and NOPs everywhere else.
Cpu machine(Model model, std::initializer_list<std::uint8_t> code) {
  Cpu cpu(model);
  std::uint16_t a = 0x100;
  for (std::uint8_t b : code) cpu.mem[a++] = b;
  cpu.regs.PC = 0x100, cpu.regs.SP = 0x8000;
  return cpu;
}

std::uint16_t top_of_stack(const Cpu& cpu) {
  return static_cast<std::uint16_t>(cpu.mem[cpu.regs.SP] | cpu.mem[cpu.regs.SP + 1] << 8);
}

constexpr std::uint8_t NOP = 0x00, EI = 0xFB, DI = 0xF3, HLT = 0x76, RIM = 0x20, SIM = 0x30,
                       MVI_A = 0x3E;

TEST(CpuInterrupts, PriorityTrapThenRst75Rst65Rst55Intr) {
  // Unmask all, enable; each handler starts with EI, so the next request
  // is taken after the instruction that follows it.
  Cpu cpu = machine(Model::i8085, {MVI_A, 0x08, SIM, EI, NOP});
  for (int v : {0x18, 0x24, 0x2C, 0x34, 0x3C}) cpu.mem[v] = EI;
  for (int i = 0; i < 4; i++) cpu.step();
  cpu.raise(Line::intr, 3);
  cpu.raise(Line::rst55);
  cpu.raise(Line::rst65);
  cpu.raise(Line::rst75);
  cpu.raise(Line::trap);
  std::vector<int> taken;
  std::uint64_t before = cpu.cycles;
  for (int i = 0; i < 5; i++) {
    cpu.step();  // acknowledge, then the handler's EI
    taken.push_back(cpu.regs.PC - 1);
    if (i == 0) {
      EXPECT_EQ(top_of_stack(cpu), 0x105);      // the address after the NOP
      EXPECT_EQ(cpu.cycles - before, 12u + 4);  // acknowledge as an RST, then EI
    }
    cpu.step();  // the NOP after EI
  }
  EXPECT_EQ(taken, (std::vector<int>{0x24, 0x3C, 0x34, 0x2C, 0x18}));
  cpu.step();
  EXPECT_EQ(cpu.regs.PC, 0x1B);  // nothing left to take
  EXPECT_EQ(cpu.rim() & 0x70, 0);
}

TEST(CpuInterrupts, MasksHoldRequestsThatRimShows) {
  Cpu cpu = machine(Model::i8085, {EI, NOP, RIM, MVI_A, 0x09, SIM, NOP});
  cpu.raise(Line::rst65);
  cpu.raise(Line::rst55);
  for (int i = 0; i < 3; i++) cpu.step();  // reset left all three masked
  EXPECT_EQ(cpu.regs.A, 0x3F);             // I6.5 I5.5 IE M7.5 M6.5 M5.5
  cpu.step();
  cpu.step();  // SIM: only 5.5 masked now
  cpu.step();
  EXPECT_EQ(cpu.regs.PC, 0x35);  // RST 6.5 taken, its first instruction run
  EXPECT_EQ(cpu.rim(), 0x11);    // 5.5 still pending and masked, IE off
}

TEST(CpuInterrupts, Rst75IsLatchedUntilTakenOrResetBySim) {
  // Latched while masked, taken once unmasked.
  Cpu cpu = machine(Model::i8085, {EI, NOP, MVI_A, 0x08, SIM, NOP});
  cpu.raise(Line::rst75);
  cpu.lower(Line::rst75);  // the edge stays latched
  for (int i = 0; i < 4; i++) cpu.step();
  EXPECT_EQ(cpu.rim(), 0x40 | 0x08);
  cpu.step();
  EXPECT_EQ(cpu.regs.PC, 0x3D);
  EXPECT_EQ(cpu.rim() & 0x40, 0);
  // SIM with R7.5 clears the latch: nothing is taken.
  cpu = machine(Model::i8085, {EI, NOP, MVI_A, 0x18, SIM, NOP, NOP});
  cpu.raise(Line::rst75);
  for (int i = 0; i < 6; i++) cpu.step();
  EXPECT_EQ(cpu.regs.PC, 0x107);
  EXPECT_EQ(cpu.rim(), 0x08);
}

TEST(CpuInterrupts, EiTakesEffectAfterTheNextInstruction) {
  for (bool checked : {false, true}) {
    Cpu cpu = machine(Model::i8085, {EI, NOP, NOP, NOP});
    cpu.raise(Line::intr, 1);
    if (checked) cpu.set_trace([](const Cpu&) {});
    EXPECT_EQ(cpu.run(8), Stop::budget);  // EI and the NOP after it
    EXPECT_EQ(cpu.regs.PC, 0x102);
    EXPECT_EQ(cpu.run(1), Stop::budget);
    EXPECT_EQ(cpu.regs.PC, 0x09);
    EXPECT_EQ(top_of_stack(cpu), 0x102);
    EXPECT_FALSE(cpu.interrupts().ie);
    EXPECT_FALSE(cpu.interrupts().intr);  // the device dropped its request
  }
}

TEST(CpuInterrupts, DisabledOrLoweredRequestsAreNotTaken) {
  Cpu cpu = machine(Model::i8085, {MVI_A, 0x08, SIM, EI, DI, NOP, NOP});
  cpu.raise(Line::intr, 2);
  cpu.raise(Line::rst55);
  cpu.run(100);
  EXPECT_EQ(cpu.regs.SP, 0x8000);  // nothing pushed
  cpu = machine(Model::i8085, {MVI_A, 0x08, SIM, EI, NOP, NOP});
  cpu.raise(Line::rst65);
  cpu.lower(Line::rst65);
  cpu.run(100);
  EXPECT_EQ(cpu.regs.SP, 0x8000);
}

TEST(CpuInterrupts, HltWaitsForAnInterrupt) {
  Cpu cpu = machine(Model::i8085, {EI, HLT});
  EXPECT_EQ(cpu.run(1000), Stop::halted);
  EXPECT_EQ(cpu.regs.PC, 0x102);
  EXPECT_EQ(cpu.cycles, 4u + 5);
  EXPECT_TRUE(cpu.interrupts().halted);
  cpu.raise(Line::rst55);  // masked since reset: still halted
  EXPECT_EQ(cpu.run(1000), Stop::halted);
  EXPECT_EQ(cpu.step(), Stop::halted);
  cpu.raise(Line::intr, 2);
  EXPECT_EQ(cpu.run(100), Stop::budget);
  EXPECT_FALSE(cpu.interrupts().halted);
  EXPECT_EQ(cpu.mem[0x7FFE] | cpu.mem[0x7FFF] << 8, 0x102);
  EXPECT_GT(cpu.regs.PC, 0x10);
}

TEST(CpuInterrupts, TrapWakesHltAndRimShowsTheEnableBeforeIt) {
  for (bool enabled : {true, false}) {
    Cpu cpu = machine(Model::i8085, {enabled ? EI : DI, HLT});
    cpu.mem[0x24] = RIM;
    EXPECT_EQ(cpu.run(100), Stop::halted);
    cpu.raise(Line::trap);
    cpu.step();
    EXPECT_EQ(cpu.regs.PC, 0x25);
    EXPECT_EQ(cpu.regs.A, enabled ? 0x0F : 0x07);
    EXPECT_EQ(cpu.rim(), 0x07);  // read once: now the enable as it is
  }
}

struct Recorder : Ports {
  std::vector<std::pair<int, int>> outs;
  std::vector<bool> sods;
  Cpu* cpu = nullptr;
  bool stop_at_out = false;
  std::uint8_t in(std::uint8_t port) override {
    cpu->regs.B = 0x77;  // a callback may change registers
    return static_cast<std::uint8_t>(port + 1);
  }
  void out(std::uint8_t port, std::uint8_t value) override {
    outs.push_back({port, value});
    if (stop_at_out) cpu->request_stop();
  }
  void sod(bool level) override { sods.push_back(level); }
};

TEST(CpuInterrupts, SimWritesSodOnlyWithSoe) {
  Cpu cpu = machine(Model::i8085, {MVI_A, 0xC0, SIM, MVI_A, 0x80, SIM, MVI_A, 0x40, SIM});
  Recorder io;
  io.cpu = &cpu;
  cpu.set_ports(&io);
  cpu.run(200);
  EXPECT_EQ(io.sods, (std::vector<bool>{true, false}));
  EXPECT_FALSE(cpu.interrupts().sod);
  cpu.set_sid(true);
  EXPECT_EQ(cpu.rim() & 0x80, 0x80);
}

TEST(CpuInterrupts, The8080HasOnlyIntr) {
  Cpu cpu = machine(Model::i8080, {MVI_A, 0x08, SIM, EI, NOP, NOP});
  cpu.raise(Line::trap);
  cpu.raise(Line::rst75);
  cpu.run(22);  // MVI 7, NOP 4, EI 4, NOP 4, NOP 4 (SIM is NOP)
  EXPECT_EQ(cpu.regs.SP, 0x8000);
  EXPECT_EQ(cpu.regs.A, 0x08);
  cpu.raise(Line::intr, 7);
  std::uint64_t before = cpu.cycles;
  cpu.step();
  EXPECT_EQ(cpu.regs.PC, 0x39);
  EXPECT_EQ(cpu.cycles - before, 11u + 4);
}

struct Raiser : Ports {
  Cpu* cpu = nullptr;
  void out(std::uint8_t, std::uint8_t) override { cpu->raise(Line::intr, 2); }
};

TEST(CpuInterrupts, RunTakesARequestAtTheNextInstructionAfterItCanBeTaken) {
  // Raised by a port during a run: taken after the OUT.
  Cpu cpu = machine(Model::i8085, {EI, NOP, 0xD3, 0x10, NOP, NOP, NOP});
  Raiser io;
  io.cpu = &cpu;
  cpu.set_ports(&io);
  cpu.run(200);
  EXPECT_EQ(cpu.mem[0x7FFE] | cpu.mem[0x7FFF] << 8, 0x104);
  // Pending while masked, during a run: taken after the SIM that unmasks it.
  cpu = machine(Model::i8085, {EI, NOP, NOP, MVI_A, 0x08, SIM, NOP, NOP});
  cpu.raise(Line::rst55);
  cpu.run(200);
  EXPECT_EQ(cpu.mem[0x7FFE] | cpu.mem[0x7FFF] << 8, 0x106);
  EXPECT_GT(cpu.regs.PC, 0x2C);
}

// ---------------------------------------------------------------- debugger

TEST(CpuDebugger, BudgetEndsAfterTheInstructionThatCrossesIt) {
  Cpu cpu = machine(Model::i8085, {});
  EXPECT_EQ(cpu.run(10), Stop::budget);
  EXPECT_EQ(cpu.cycles, 12u);
  EXPECT_EQ(cpu.instructions, 3u);
  EXPECT_EQ(cpu.run(0), Stop::budget);
  EXPECT_EQ(cpu.instructions, 3u);
}

TEST(CpuDebugger, BreakpointStopsBeforeItsInstructionAndRunContinuesFromIt) {
  // 0100: MVI B,3 / 0102: DCR B / 0103: JNZ 0102 / 0106: HLT
  Cpu cpu = machine(Model::i8085, {0x06, 0x03, 0x05, 0xC2, 0x02, 0x01, HLT});
  cpu.set_breakpoint(0x102);
  std::vector<int> b;
  for (Stop s; (s = cpu.run(1000)) == Stop::breakpoint;) b.push_back(cpu.regs.B);
  EXPECT_EQ(b, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(cpu.regs.PC, 0x107);
  cpu.set_breakpoint(0x102, false);
  cpu.reset();
  cpu.regs.PC = 0x100;
  EXPECT_EQ(cpu.run(1000), Stop::halted);
  cpu.set_breakpoint(0x106);
  cpu.clear_breakpoints();
  EXPECT_FALSE(cpu.breakpoint(0x106));
}

TEST(CpuDebugger, BreakpointAtTheEndOfASliceStillStops) {
  Cpu cpu = machine(Model::i8085, {});
  cpu.set_breakpoint(0x104);
  EXPECT_EQ(cpu.run(16), Stop::budget);  // four NOPs: PC is at the breakpoint
  EXPECT_EQ(cpu.regs.PC, 0x104);
  EXPECT_EQ(cpu.run(100), Stop::breakpoint);
  EXPECT_EQ(cpu.instructions, 4u);
  EXPECT_EQ(cpu.run(4), Stop::budget);  // and goes on from it
  EXPECT_EQ(cpu.regs.PC, 0x105);
  cpu.regs.PC = 0x104;  // back onto it by hand: stops again
  EXPECT_EQ(cpu.run(100), Stop::breakpoint);
  EXPECT_EQ(cpu.step(), Stop::budget);  // a step runs it
  EXPECT_EQ(cpu.regs.PC, 0x105);
}

TEST(CpuDebugger, TraceSeesEachInstructionWithTheTStatesBeforeIt) {
  Cpu cpu =
      machine(Model::i8085, {MVI_A, 0x01, 0x87, 0xC3, 0x00, 0x01});  // MVI A,1; ADD A; JMP 100
  std::vector<std::pair<int, std::uint64_t>> seen;
  cpu.set_trace([&](const Cpu& c) {
    seen.push_back({c.regs.PC, c.cycles});
    if (seen.size() == 4) cpu.request_stop();
  });
  EXPECT_EQ(cpu.run(1000), Stop::host);  // stopped before the fourth ran
  std::vector<std::pair<int, std::uint64_t>> want = {
      {0x100, 0}, {0x102, 7}, {0x103, 11}, {0x100, 21}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(cpu.instructions, 3u);
  EXPECT_EQ(cpu.regs.A, 2);
  cpu.set_trace(nullptr);
  EXPECT_EQ(cpu.run(21), Stop::budget);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(CpuDebugger, PortsSeeCurrentRegistersAndMayStopTheRun) {
  // IN 20H; OUT 30H; OUT 31H; HLT
  Cpu cpu = machine(Model::i8085, {0xDB, 0x20, 0xD3, 0x30, 0xD3, 0x31, HLT});
  Recorder io;
  io.cpu = &cpu;
  io.stop_at_out = true;
  cpu.set_ports(&io);
  EXPECT_EQ(cpu.run(1000), Stop::host);
  EXPECT_EQ(cpu.regs.A, 0x21);
  EXPECT_EQ(cpu.regs.B, 0x77);
  EXPECT_EQ(cpu.regs.PC, 0x104);  // the OUT completed
  EXPECT_EQ(cpu.cycles, 20u);
  EXPECT_EQ(cpu.run(1000), Stop::host);
  EXPECT_EQ(io.outs, (std::vector<std::pair<int, int>>{{0x30, 0x21}, {0x31, 0x21}}));
  io.stop_at_out = false;
  EXPECT_EQ(cpu.run(1000), Stop::halted);
}

TEST(CpuDebugger, ACopyRunsOnItsOwn) {
  // A Cpu assigned from a temporary must not reach back into it for ports.
  Cpu cpu(Model::i8085);
  cpu = machine(Model::i8085, {0xDB, 0x10, 0xD3, 0x11, MVI_A, 0xC0, SIM, HLT});  // IN, OUT, SIM
  EXPECT_EQ(cpu.run(1000), Stop::halted);
  EXPECT_EQ(cpu.regs.A, 0xC0);
  Cpu copy = cpu;
  copy.mem[0x100] = 0x3C;  // memory is the copy's own
  EXPECT_EQ(cpu.mem[0x100], 0xDB);
}

}  // namespace
