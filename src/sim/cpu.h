// MORVIK simulator: the 8085/8080 CPU core (cpu.cpp).
//
// A Cpu holds the registers, the flag byte, the interrupt state and the
// machine's 64 KiB of memory as one flat array that a host reads and writes
// directly. The 256 I/O ports belong to the host, reached through `Ports`.
// Nothing here knows of files, consoles or the assembler.
//
// Running: `run(budget)` executes until `budget` more T-states have passed
// (the last instruction started completes), and returns why it stopped;
// `step()` executes one instruction. Trace, breakpoints and interrupt checks
// cost nothing while they are off: the core then runs a loop that has none
// of them, and leaves it only at the instructions that can change that
// (EI, SIM, IN, OUT, HLT).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>

namespace morvik::sim {

enum class Model : std::uint8_t { i8085, i8080 };

// The flag byte as PUSH PSW stores it:
//
//      7   6   5   4   3   2   1   0
//    +---+---+---+---+---+---+---+---+
//    | S | Z | K |AC | 0 | P | V |CY |   8085 (K and V undocumented)
//    | S | Z | 0 |AC | 0 | P | 1 |CY |   8080
//    +---+---+---+---+---+---+---+---+
constexpr std::uint8_t FLAG_S = 0x80, FLAG_Z = 0x40, FLAG_K = 0x20, FLAG_AC = 0x10, FLAG_P = 0x04,
                       FLAG_V = 0x02, FLAG_CY = 0x01;

// The interrupt inputs. The 8080 has only INTR; the others do nothing there.
enum class Line : std::uint8_t { trap, rst75, rst65, rst55, intr };

// Why run() or step() returned.
enum class Stop : std::uint8_t {
  budget,      // the T-state budget is spent
  halted,      // HLT, and no interrupt can wake the CPU now; it stays halted, and a
               // host that raises a line later may first move `cycles` on to that time
  breakpoint,  // PC is at a breakpoint; the instruction there has not run
  host,        // request_stop() was called (from a port callback or the trace hook)
};

// The host's side of the bus: the 256 ports and the 8085's serial output.
// A callback may read and change the Cpu's registers and memory (they are
// current when it is called) and may call request_stop().
class Ports {
 public:
  virtual ~Ports() = default;
  virtual std::uint8_t in(std::uint8_t port) { return (void)port, 0xFF; }
  virtual void out(std::uint8_t port, std::uint8_t value) { (void)port, (void)value; }
  virtual void sod(bool level) { (void)level; }  // SIM with SOE set wrote SOD
};

// Registers under their manual names; F is the flag byte drawn above.
struct Registers {
  std::uint8_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  std::uint16_t SP = 0, PC = 0;

  std::uint16_t bc() const { return static_cast<std::uint16_t>(B << 8 | C); }
  std::uint16_t de() const { return static_cast<std::uint16_t>(D << 8 | E); }
  std::uint16_t hl() const { return static_cast<std::uint16_t>(H << 8 | L); }
  std::uint16_t psw() const { return static_cast<std::uint16_t>(A << 8 | F); }
};

// The interrupt state, for display; change it through the Cpu's methods.
struct Interrupts {
  bool ie = false;            // interrupts enabled (EI; cleared by DI, reset, acknowledge)
  bool ei_delay = false;      // an EI has just run: enable takes effect after the next instruction
  bool halted = false;        // HLT has run and no interrupt has woken the CPU yet
  std::uint8_t mask = 7;      // 8085 masks as SIM sets them: bit 0 M5.5, bit 1 M6.5, bit 2 M7.5
  bool trap = false;          // TRAP requested, not yet acknowledged
  bool r75 = false;           // RST 7.5 latched by a rising edge
  bool r65 = false;           // RST 6.5 line high
  bool r55 = false;           // RST 5.5 line high
  bool intr = false;          // INTR line high
  std::uint8_t intr_rst = 7;  // the RST number (0-7) the device puts on the bus at INTA
  bool after_trap = false;    // a TRAP was taken: RIM shows the enable from before it ...
  bool ie_before_trap = false;  // ... this one, until the next RIM, EI or DI
  bool sid = false;             // the 8085's serial input line, read by RIM
  bool sod = false;             // the 8085's serial output latch, written by SIM
};

// T-states of one opcode on one model: `taken` adds the extra states of a
// conditional jump, call or return whose condition holds.
int tstates(Model model, std::uint8_t opcode, bool taken = false);

class Cpu {
 public:
  explicit Cpu(Model model = Model::i8085, Ports* ports = nullptr);

  Model model() const { return model_; }
  void set_ports(Ports* ports);  // nullptr: IN reads FFH, OUT goes nowhere

  // RESET IN: PC = 0, interrupts disabled, 8085 masks set, R7.5 and TRAP
  // cleared, not halted. Registers, memory and the counters are left alone.
  void reset();

  Stop run(std::uint64_t budget);  // budget in T-states
  Stop step();                     // one instruction (taking a due interrupt first)
  void request_stop() { stop_request_ = true; }

  // Interrupt lines. TRAP and RST 7.5 are edges: raise() latches them until
  // they are acknowledged (or, for 7.5, reset by SIM). RST 6.5, RST 5.5 and
  // INTR are levels: raised, they stay requested until the CPU acknowledges
  // them (the device drops its request then) or the host lowers them.
  // `rst` is the RST number the device gives at INTA for INTR.
  void raise(Line line, std::uint8_t rst = 7);
  void lower(Line line);
  const Interrupts& interrupts() const { return irq_; }
  void set_sid(bool level) { irq_.sid = level; }
  // The byte RIM would load into A now (on the 8085).
  std::uint8_t rim() const;

  // run() stops before an instruction at a breakpoint, and the next run()
  // goes on from it (once); step() runs whatever is at PC. Taking an
  // interrupt is not an instruction: the trace hook and the counter of
  // instructions see the handler's first instruction, with the
  // acknowledge's T-states counted before it.
  void set_breakpoint(std::uint16_t addr, bool on = true);
  void clear_breakpoints();
  bool breakpoint(std::uint16_t addr) const { return breakpoints_[addr]; }

  // Called before each instruction with the registers and counters as they
  // are before it (`cycles` = the T-states before it). nullptr turns it off.
  using Trace = std::function<void(const Cpu&)>;
  void set_trace(Trace trace);

  Registers regs;
  std::array<std::uint8_t, 65536> mem{};
  std::uint64_t cycles = 0;        // T-states since the counters were last set
  std::uint64_t instructions = 0;  // instructions executed

 private:
  template <Model M, int Mode>
  Stop loop(std::uint64_t limit, int skip);  // skip: a breakpoint address not to stop at
  template <Model M>
  Stop run_model(std::uint64_t limit, bool single);
  bool interrupt_due() const;
  void take_interrupt();
  bool checks_on() const;

  Model model_;
  Ports* ports_;  // nullptr: IN reads FFH, OUT and SOD go nowhere; a copied Cpu keeps it
  Interrupts irq_;
  bool stop_request_ = false;
  std::size_t breakpoint_count_ = 0;
  static constexpr int any_breakpoint = -2;
  int resume_pc_ = -1;  // the breakpoint the last run stopped at, or -1
  std::bitset<65536> breakpoints_;
  Trace trace_;
};

}  // namespace morvik::sim
