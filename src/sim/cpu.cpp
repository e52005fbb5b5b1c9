// MORVIK simulator: the 8085/8080 CPU core.
//
// One dispatch loop, instantiated per model and three times over:
// `loop<M, fast>` keeps the registers in locals and checks nothing but the
// T-state budget; `loop<M, breaks>` also looks up PC among the breakpoints;
// `loop<M, checked>` keeps the registers in `regs` between instructions and,
// before each, takes a due interrupt, stops at a breakpoint and calls the
// trace hook. `run` picks the checked loop only while an interrupt, the
// trace, a halt or a stop request can matter; the other two hand back at
// the instructions that can change that (EI, SIM, HLT, IN, OUT), so nothing
// switched off costs anything per instruction.
//
// Opcodes are decoded by family, with the register fields decoded by rule:
//
//     01 ddd sss   MOV d,s        00 ddd 110   MVI d      00 ddd 10x  INR/DCR d
//     10 kkk sss   ALU k,s        11 kkk 110   ALU k,imm  (k: ADD ADC SUB SBB ANA XRA ORA CMP)
//     11 ccc 0x0   Rcc / Jcc      11 ccc 100   Ccc        11 nnn 111  RST n
//     00 pp0 001   LXI p          00 pp1 001   DAD p      00 pp0 011  INX p ...
//
// with ddd/sss = B C D E H L M A and pp = BC DE HL SP (PSW for PUSH/POP).
// T-states come from one table per model (the untaken figure; a condition
// that holds adds the difference). S, Z and P come from one 256-entry table.
//
// Where sources on the 8085 disagree, the model follows the analysis of the
// chip's silicon and, where that is silent, the majority of later sources:
//
// - V (PSW bit 1) is the exclusive-or of the carries into and out of bit 7:
//   signed overflow of the addition the ALU did (subtraction is A + ~v + 1).
//   Instructions that set S, Z and P set V too (ADD ADC SUB SBB CMP, their
//   immediates, INR DCR DAA; ANA XRA ORA and their immediates give V = 0).
//   RLC and RAL add A to itself: V = A7 xor A6; RRC and RAR give V = 0. DAD
//   sets V from the signed overflow of the 16-bit sum. Other instructions
//   leave V alone.
// - K (PSW bit 5) is V xor S wherever V and S are both set, so it answers
//   "signed less than" after a compare. INX and DCX set K when they wrap
//   (FFFFH to 0 and 0 to FFFFH) and clear it otherwise, touching no other
//   flag. The 1979 article's majority formula is not used: the silicon
//   analysis found it mistaken.
// - DSUB (08H) subtracts BC from HL in two byte passes; S, P, AC, CY and V
//   come from the high byte, Z from all 16 bits, K = V xor S.
// - ARHL (10H) keeps bit 15 (arithmetic shift) and sets only CY.
// - RDEL (18H) shifts DE left through the carry: bit 0 takes the old CY,
//   CY the old bit 15, V = old bit 15 xor old bit 14.
// - LDHI, LDSI, SHLX, LHLX change no flag; RSTV calls 40H when V is set.
// - PUSH PSW stores bit 3 as 0 on both models, and bits 5 and 1 as 0 and 1
//   on the 8080; POP PSW loads K and V on the 8085.
// - AC: ADD-type instructions set it to the carry out of bit 3, subtractions
//   to the carry out of bit 3 of A + ~v + (1 - borrow) (set when no nibble
//   borrow); ANA/ANI set it on the 8085 and to the OR of bit 3 of the two
//   operands on the 8080; ORA, XRA and their immediates clear it. DAA adds
//   06H when AC or the low digit is over 9, 60H when CY or A is over 99H,
//   sets CY when it added 60H (and keeps a CY it had), and AC from the
//   carry out of bit 3 of that addition.
//
// Timing: the disputed 8085 entries are settled from Intel's instruction
// summary where it has them (PUSH 12, XCHG 4, CPE 9/18 like every other
// conditional call); RIM and SIM, which it lacks, take 4 (one opcode
// fetch). An interrupt acknowledged costs what an RST costs (12 on the
// 8085, 11 on the 8080).
#include "sim/cpu.h"

#include <limits>
#include <utility>

namespace morvik::sim {

namespace {

constexpr bool even_parity(unsigned v) {
  v ^= v >> 4, v ^= v >> 2, v ^= v >> 1;
  return !(v & 1);
}

// S, Z and P of each byte.
constexpr std::array<std::uint8_t, 256> szp_table = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; v++)
    t[v] =
        static_cast<std::uint8_t>((v & FLAG_S) | (v ? 0 : FLAG_Z) | (even_parity(v) ? FLAG_P : 0));
  return t;
}();

// T-states per opcode, untaken where a condition decides. Row = high digit.
constexpr std::array<std::uint8_t, 256> t8085 = {
    4, 10, 7,  6,  4,  4,  7,  4,  10, 10, 7,  6,  4, 4,  7, 4,   // 0x  08 DSUB
    7, 10, 7,  6,  4,  4,  7,  4,  10, 10, 7,  6,  4, 4,  7, 4,   // 1x  10 ARHL 18 RDEL
    4, 10, 16, 6,  4,  4,  7,  4,  10, 10, 16, 6,  4, 4,  7, 4,   // 2x  20 RIM 28 LDHI
    4, 10, 13, 6,  10, 10, 10, 4,  10, 10, 13, 6,  4, 4,  7, 4,   // 3x  30 SIM 38 LDSI
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // 4x  MOV
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // 5x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // 6x
    7, 7,  7,  7,  7,  7,  5,  7,  4,  4,  4,  4,  4, 4,  7, 4,   // 7x  76 HLT
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // 8x  ADD ADC
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // 9x  SUB SBB
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // Ax  ANA XRA
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4, 4,  7, 4,   // Bx  ORA CMP
    6, 10, 7,  10, 9,  12, 7,  12, 6,  10, 7,  6,  9, 18, 7, 12,  // Cx  CB RSTV
    6, 10, 7,  10, 9,  12, 7,  12, 6,  10, 7,  10, 9, 7,  7, 12,  // Dx  D9 SHLX DD JNK
    6, 10, 7,  16, 9,  12, 7,  12, 6,  6,  7,  4,  9, 10, 7, 12,  // Ex  ED LHLX
    6, 10, 7,  4,  9,  12, 7,  12, 6,  6,  7,  4,  9, 7,  7, 12,  // Fx  FD JK
};
constexpr std::array<std::uint8_t, 256> t8080 = {
    4, 10, 7,  5,  5,  5,  7,  4,  4, 10, 7,  5,  5,  5,  7, 4,   // 0x
    4, 10, 7,  5,  5,  5,  7,  4,  4, 10, 7,  5,  5,  5,  7, 4,   // 1x
    4, 10, 16, 5,  5,  5,  7,  4,  4, 10, 16, 5,  5,  5,  7, 4,   // 2x
    4, 10, 13, 5,  10, 10, 10, 4,  4, 10, 13, 5,  5,  5,  7, 4,   // 3x
    5, 5,  5,  5,  5,  5,  7,  5,  5, 5,  5,  5,  5,  5,  7, 5,   // 4x
    5, 5,  5,  5,  5,  5,  7,  5,  5, 5,  5,  5,  5,  5,  7, 5,   // 5x
    5, 5,  5,  5,  5,  5,  7,  5,  5, 5,  5,  5,  5,  5,  7, 5,   // 6x
    7, 7,  7,  7,  7,  7,  7,  7,  5, 5,  5,  5,  5,  5,  7, 5,   // 7x
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 8x
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 9x
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // Ax
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // Bx
    5, 10, 10, 10, 11, 11, 7,  11, 5, 10, 10, 10, 11, 17, 7, 11,  // Cx
    5, 10, 10, 10, 11, 11, 7,  11, 5, 10, 10, 10, 11, 17, 7, 11,  // Dx
    5, 10, 10, 18, 11, 11, 7,  11, 5, 5,  10, 4,  11, 17, 7, 11,  // Ex
    5, 10, 10, 4,  11, 11, 7,  11, 5, 5,  10, 4,  11, 17, 7, 11,  // Fx
};

// What a condition that holds adds: Rcc, Jcc, Ccc; RSTV, JNK and JK on the 8085.
template <Model M>
struct Taken {
  static constexpr int ret = 6, jump = M == Model::i8085 ? 3 : 0, call = M == Model::i8085 ? 9 : 6;
};

template <Model M>
constexpr const std::array<std::uint8_t, 256>& table() {
  return M == Model::i8085 ? t8085 : t8080;
}

// V and K after an 8-bit operation whose sign-bit overflow is `ov` (bit 7)
// and result `r`; nothing on the 8080.
template <Model M>
inline std::uint8_t vk(unsigned ov, unsigned r) {
  if constexpr (M == Model::i8085)
    return static_cast<std::uint8_t>((ov & 0x80) >> 6 | ((ov ^ r) & 0x80) >> 2);
  return FLAG_V;
}

// A + v + c, flags S Z AC P CY (and V K).
template <Model M>
inline void add(std::uint8_t& A, std::uint8_t& F, unsigned v, unsigned c) {
  unsigned r = A + v + c;
  F = static_cast<std::uint8_t>(szp_table[r & 0xFF] | (r >> 8) | ((A ^ v ^ r) & FLAG_AC) |
                                vk<M>((A ^ r) & (v ^ r), r));
  A = static_cast<std::uint8_t>(r);
}

// A - v - b done as A + ~v + (1 - b): CY is the borrow, AC the carry out of bit 3.
template <Model M>
inline std::uint8_t sub(std::uint8_t A, std::uint8_t& F, unsigned v, unsigned b) {
  unsigned n = ~v & 0xFF, r = A + n + (b ^ 1);
  F = static_cast<std::uint8_t>(szp_table[r & 0xFF] | ((r >> 8) ^ 1) | ((A ^ n ^ r) & FLAG_AC) |
                                vk<M>((A ^ r) & (n ^ r), r));
  return static_cast<std::uint8_t>(r);
}

template <Model M>
inline void ana(std::uint8_t& A, std::uint8_t& F, unsigned v) {
  unsigned r = A & v;
  if constexpr (M == Model::i8085)
    F = static_cast<std::uint8_t>(szp_table[r] | FLAG_AC | vk<M>(0, r));
  else
    F = static_cast<std::uint8_t>(szp_table[r] | ((A | v) & 0x08) << 1 | FLAG_V);
  A = static_cast<std::uint8_t>(r);
}

// ORA, XRA: CY and AC cleared.
template <Model M>
inline void logic(std::uint8_t& A, std::uint8_t& F, unsigned r) {
  F = static_cast<std::uint8_t>(szp_table[r] | vk<M>(0, r));
  A = static_cast<std::uint8_t>(r);
}

// ALU operation k of `10 kkk sss` on A.
template <Model M>
inline void alu(int k, std::uint8_t& A, std::uint8_t& F, unsigned v) {
  switch (k) {
    case 0: add<M>(A, F, v, 0); break;
    case 1: add<M>(A, F, v, F & FLAG_CY); break;
    case 2: A = sub<M>(A, F, v, 0); break;
    case 3: A = sub<M>(A, F, v, F & FLAG_CY); break;
    case 4: ana<M>(A, F, v); break;
    case 5: logic<M>(A, F, A ^ v); break;
    case 6: logic<M>(A, F, A | v); break;
    default: sub<M>(A, F, v, 0); break;
  }
}

// INR, DCR: CY kept; AC is the carry out of bit 3 of v + 1 or v + FFH.
template <Model M>
inline std::uint8_t inr(std::uint8_t& F, std::uint8_t v) {
  unsigned r = (v + 1) & 0xFF;
  F = static_cast<std::uint8_t>((F & FLAG_CY) | szp_table[r] | ((r & 0x0F) ? 0 : FLAG_AC) |
                                vk<M>(r == 0x80 ? 0x80 : 0, r));
  return static_cast<std::uint8_t>(r);
}
template <Model M>
inline std::uint8_t dcr(std::uint8_t& F, std::uint8_t v) {
  unsigned r = (v - 1) & 0xFF;
  F = static_cast<std::uint8_t>((F & FLAG_CY) | szp_table[r] | ((r & 0x0F) == 0x0F ? 0 : FLAG_AC) |
                                vk<M>(r == 0x7F ? 0x80 : 0, r));
  return static_cast<std::uint8_t>(r);
}

template <Model M>
inline void daa(std::uint8_t& A, std::uint8_t& F) {
  unsigned a = A, corr = 0, cy = F & FLAG_CY;
  if ((F & FLAG_AC) || (a & 0x0F) > 9) corr = 0x06;
  if (cy || a > 0x99) corr |= 0x60, cy = 1;
  unsigned r = (a + corr) & 0xFF;
  F = static_cast<std::uint8_t>(szp_table[r] | cy | ((a ^ r) & FLAG_AC) |
                                vk<M>((a ^ r) & (corr ^ r), r));
  A = static_cast<std::uint8_t>(r);
}

// K after INX/DCX: set when the pair wrapped.
template <Model M>
inline void k16(std::uint8_t& F, bool wrapped) {
  if constexpr (M == Model::i8085)
    F = static_cast<std::uint8_t>((F & ~FLAG_K) | (wrapped ? FLAG_K : 0));
}

}  // namespace

int tstates(Model model, std::uint8_t op, bool taken) {
  int t = model == Model::i8085 ? t8085[op] : t8080[op];
  if (!taken) return t;
  bool m85 = model == Model::i8085;
  if ((op & 0xC7) == 0xC0) return t + 6;                // Rcc
  if ((op & 0xC7) == 0xC2) return t + (m85 ? 3 : 0);    // Jcc
  if ((op & 0xC7) == 0xC4) return t + (m85 ? 9 : 6);    // Ccc
  if (m85 && op == 0xCB) return t + 6;                  // RSTV
  if (m85 && (op == 0xDD || op == 0xFD)) return t + 3;  // JNK, JK
  return t;
}

Cpu::Cpu(Model model, Ports* ports) : model_(model), ports_(ports) {
  regs.F = model_ == Model::i8080 ? FLAG_V : 0;
  reset();
}

void Cpu::set_ports(Ports* ports) { ports_ = ports; }

void Cpu::reset() {
  regs.PC = 0;
  irq_.ie = irq_.ei_delay = irq_.halted = irq_.trap = irq_.r75 = irq_.after_trap = false;
  irq_.mask = 7;
}

// ---------------------------------------------------------------- interrupts

bool Cpu::interrupt_due() const {
  if (model_ == Model::i8085 && irq_.trap) return true;
  if (!irq_.ie || irq_.ei_delay) return false;
  if (irq_.intr) return true;
  if (model_ == Model::i8080) return false;
  return (irq_.r75 && !(irq_.mask & 4)) || (irq_.r65 && !(irq_.mask & 2)) ||
         (irq_.r55 && !(irq_.mask & 1));
}

// Acknowledge the highest due request: TRAP, RST 7.5, 6.5, 5.5, INTR.
void Cpu::take_interrupt() {
  std::uint16_t vector;
  if (model_ == Model::i8085 && irq_.trap) {
    irq_.trap = false, irq_.after_trap = true, irq_.ie_before_trap = irq_.ie;
    vector = 0x24;
  } else if (model_ == Model::i8085 && irq_.r75 && !(irq_.mask & 4)) {
    irq_.r75 = false, vector = 0x3C;
  } else if (model_ == Model::i8085 && irq_.r65 && !(irq_.mask & 2)) {
    irq_.r65 = false, vector = 0x34;
  } else if (model_ == Model::i8085 && irq_.r55 && !(irq_.mask & 1)) {
    irq_.r55 = false, vector = 0x2C;
  } else {
    irq_.intr = false, vector = static_cast<std::uint16_t>(irq_.intr_rst * 8);
  }
  irq_.ie = irq_.halted = false;
  regs.SP = static_cast<std::uint16_t>(regs.SP - 2);
  mem[static_cast<std::uint16_t>(regs.SP + 1)] = static_cast<std::uint8_t>(regs.PC >> 8);
  mem[regs.SP] = static_cast<std::uint8_t>(regs.PC);
  regs.PC = vector;
  cycles += model_ == Model::i8085 ? 12 : 11;
}

void Cpu::raise(Line line, std::uint8_t rst) {
  if (model_ == Model::i8080 && line != Line::intr) return;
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
    case Line::rst75: break;  // the edge stays latched
    case Line::rst65: irq_.r65 = false; break;
    case Line::rst55: irq_.r55 = false; break;
    case Line::intr: irq_.intr = false; break;
  }
}

//     7     6     5     4     3    2     1     0
//   SID   I7.5  I6.5  I5.5   IE  M7.5  M6.5  M5.5
std::uint8_t Cpu::rim() const {
  bool ie = irq_.after_trap ? irq_.ie_before_trap : irq_.ie;
  return static_cast<std::uint8_t>(irq_.sid << 7 | irq_.r75 << 6 | irq_.r65 << 5 | irq_.r55 << 4 |
                                   ie << 3 | irq_.mask);
}

// ---------------------------------------------------------------- debugger

void Cpu::set_breakpoint(std::uint16_t addr, bool on) {
  if (breakpoints_[addr] != on) breakpoint_count_ += on ? 1 : -1;
  breakpoints_[addr] = on;
}

void Cpu::clear_breakpoints() {
  breakpoints_.reset();
  breakpoint_count_ = 0;
}

void Cpu::set_trace(Trace trace) { trace_ = std::move(trace); }

bool Cpu::checks_on() const {
  return trace_ || irq_.halted || irq_.ei_delay || stop_request_ || interrupt_due();
}

// ---------------------------------------------------------------- running

namespace {
// The loops: no checks; a breakpoint check before each instruction; every check.
constexpr int fast = 0, breaks = 1, checked = 2;
// Stands for "pick the loop again"; never returned to a host.
constexpr Stop reselect = static_cast<Stop>(255);
}  // namespace

Stop Cpu::run(std::uint64_t budget) {
  constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max() / 2;
  std::uint64_t limit = cycles + (budget < most ? budget : most);
  return model_ == Model::i8085 ? run_model<Model::i8085>(limit, false)
                                : run_model<Model::i8080>(limit, false);
}

Stop Cpu::step() {
  return model_ == Model::i8085 ? run_model<Model::i8085>(cycles + 1, true)
                                : run_model<Model::i8080>(cycles + 1, true);
}

template <Model M>
Stop Cpu::run_model(std::uint64_t limit, bool single) {
  if (M == Model::i8080) regs.F = static_cast<std::uint8_t>((regs.F & 0xD5) | FLAG_V);
  if (M == Model::i8085) regs.F &= 0xF7;
  // A step runs whatever is at PC; a run goes on from the breakpoint it
  // last stopped at, and stops at any other, a slice's first included.
  int skip = single ? any_breakpoint : resume_pc_;
  resume_pc_ = -1;
  for (;;) {
    Stop s = single || checks_on() || (breakpoint_count_ && skip == regs.PC)
                 ? loop<M, checked>(limit, skip)
             : breakpoint_count_ ? loop<M, breaks>(limit, skip)
                                 : loop<M, fast>(limit, skip);
    if (s != reselect) return s;
    if (single) return Stop::budget;
    skip = -1;
  }
}

// B C, D E and H L live as the pairs BC, DE, HL: 16-bit work and M need no
// assembly, and the loop has registers to spare for them.
#define HI(p) static_cast<std::uint8_t>((p) >> 8)
#define LO(p) static_cast<std::uint8_t>(p)
#define SET_HI(p, v) ((p) = static_cast<std::uint16_t>(((p)&0x00FF) | (v) << 8))
#define SET_LO(p, v) ((p) = static_cast<std::uint16_t>(((p)&0xFF00) | (v)))
// The 3-bit register fields: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A.
#define GET0 HI(BC)
#define GET1 LO(BC)
#define GET2 HI(DE)
#define GET3 LO(DE)
#define GET4 HI(HL)
#define GET5 LO(HL)
#define GET7 A
#define SET0(v) SET_HI(BC, v)
#define SET1(v) SET_LO(BC, v)
#define SET2(v) SET_HI(DE, v)
#define SET3(v) SET_LO(DE, v)
#define SET4(v) SET_HI(HL, v)
#define SET5(v) SET_LO(HL, v)
#define SET7(v) (A = static_cast<std::uint8_t>(v))
// The 2-bit pair fields: 0 BC, 1 DE, 2 HL.
#define P0 BC
#define P1 DE
#define P2 HL

#define PAIR(h, l) static_cast<std::uint16_t>((h) << 8 | (l))
#define RD(a) m[static_cast<std::uint16_t>(a)]
#define WR(a, v) (m[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(v))
#define IMM8() m[PC++]
#define FETCH16() \
  (w = static_cast<std::uint16_t>(m[PC] | m[static_cast<std::uint16_t>(PC + 1)] << 8), PC += 2)
#define IMM16() (FETCH16(), w)
#define PUSH16(v) (SP -= 2, WR(SP + 1, (v) >> 8), WR(SP, (v)))
#define POP16() (w = static_cast<std::uint16_t>(RD(SP) | RD(SP + 1) << 8), SP += 2, w)

// Conditions of `11 ccc xxx`: NZ Z NC C PO PE P M.
#define COND0 (!(F & FLAG_Z))
#define COND1 (F & FLAG_Z)
#define COND2 (!(F & FLAG_CY))
#define COND3 (F & FLAG_CY)
#define COND4 (!(F & FLAG_P))
#define COND5 (F & FLAG_P)
#define COND6 (!(F & FLAG_S))
#define COND7 (F & FLAG_S)

// The registers between the locals of the loop and `regs`.
#define SAVE()                                                                     \
  (regs = Registers{A, F, HI(BC), LO(BC), HI(DE), LO(DE), HI(HL), LO(HL), SP, PC}, \
   cycles = limit - left, instructions = n)
#define LOAD()                                                                           \
  (A = regs.A, F = regs.F, BC = regs.bc(), DE = regs.de(), HL = regs.hl(), SP = regs.SP, \
   PC = regs.PC, left = static_cast<std::int64_t>(limit - cycles), n = instructions)
// Leave the fast loop after this instruction: it may have changed what needs checking.
#define BLOCK_END()                  \
  do {                               \
    if constexpr (Mode != checked) { \
      SAVE();                        \
      return reselect;               \
    }                                \
  } while (0)

// After a port callback: take the registers back, stop if the host asked
// to, and leave the fast loop (the host may have raised a line).
#define AFTER_PORT()         \
  do {                       \
    LOAD();                  \
    if (stop_request_) {     \
      stop_request_ = false; \
      SAVE();                \
      return Stop::host;     \
    }                        \
    BLOCK_END();             \
  } while (0)

// Each handler starts with OP(opcode, label) and ends with NEXT. Built with
// GCC the loop is threaded: every handler ends in its own fetch and indirect
// jump through `dispatch`, the opcode map below, so the branch predictor
// learns each handler's successor. Under clang (the browser build's
// compiler too), and with MORVIK_SIM_SWITCH, it is a switch in a loop.
#if defined(__GNUC__) && !defined(__clang__) && !defined(MORVIK_SIM_SWITCH)
#define THREADED 1
#define OP(code, label) \
  label:                \
  left -= table<M>()[code];
#define NEXT                                     \
  do {                                           \
    if constexpr (Mode == checked) goto top;     \
    if (left <= 0) goto out_of_budget;           \
    if constexpr (Mode == breaks)                \
      if (breakpoints_[PC]) goto breakpoint_hit; \
    op = m[PC++];                                \
    n++;                                         \
    goto* dispatch[op];                          \
  } while (0)
#else
#define THREADED 0
#define OP(code, label) \
  case code:            \
    left -= table<M>()[code];
#define NEXT goto top
#endif

// One instruction family, with its register field(s) as arguments; the
// label names the family and the fields (mov_ds, alu_ks, ...).
#define MOV_RR(d, s)                 \
  OP(0x40 + 8 * d + s, mov_##d##s) { \
    SET##d(GET##s);                  \
    NEXT;                            \
  }
#define MOV_ROW(d) \
  MOV_RR(d, 0) MOV_RR(d, 1) MOV_RR(d, 2) MOV_RR(d, 3) MOV_RR(d, 4) MOV_RR(d, 5) MOV_RR(d, 7)
#define REG_OPS(d)                                     \
  OP(0x46 + 8 * d, mov_##d##6) SET##d(RD(HL));         \
  NEXT;                                                \
  OP(0x70 + d, mov_6##d) WR(HL, GET##d);               \
  NEXT;                                                \
  OP(0x06 + 8 * d, mvi_##d) SET##d(IMM8());            \
  NEXT;                                                \
  OP(0x04 + 8 * d, inr_##d) SET##d(inr<M>(F, GET##d)); \
  NEXT;                                                \
  OP(0x05 + 8 * d, dcr_##d) SET##d(dcr<M>(F, GET##d)); \
  NEXT;
#define ALU_ROW(k)                                      \
  OP(0x80 + 8 * k, alu_##k##0) alu<M>(k, A, F, GET0);   \
  NEXT;                                                 \
  OP(0x81 + 8 * k, alu_##k##1) alu<M>(k, A, F, GET1);   \
  NEXT;                                                 \
  OP(0x82 + 8 * k, alu_##k##2) alu<M>(k, A, F, GET2);   \
  NEXT;                                                 \
  OP(0x83 + 8 * k, alu_##k##3) alu<M>(k, A, F, GET3);   \
  NEXT;                                                 \
  OP(0x84 + 8 * k, alu_##k##4) alu<M>(k, A, F, GET4);   \
  NEXT;                                                 \
  OP(0x85 + 8 * k, alu_##k##5) alu<M>(k, A, F, GET5);   \
  NEXT;                                                 \
  OP(0x86 + 8 * k, alu_##k##6) alu<M>(k, A, F, RD(HL)); \
  NEXT;                                                 \
  OP(0x87 + 8 * k, alu_##k##7) alu<M>(k, A, F, A);      \
  NEXT;                                                 \
  OP(0xC6 + 8 * k, alui_##k) alu<M>(k, A, F, IMM8());   \
  NEXT;
#define PAIR_OPS(p)                                             \
  OP(0x01 + 16 * p, lxi_##p) P##p = IMM16();                    \
  NEXT;                                                         \
  OP(0x03 + 16 * p, inx_##p) P##p++, k16<M>(F, P##p == 0);      \
  NEXT;                                                         \
  OP(0x0B + 16 * p, dcx_##p) P##p--, k16<M>(F, P##p == 0xFFFF); \
  NEXT;                                                         \
  OP(0x09 + 16 * p, dad_##p) dad(P##p);                         \
  NEXT;                                                         \
  OP(0xC5 + 16 * p, push_##p) PUSH16(P##p);                     \
  NEXT;                                                         \
  OP(0xC1 + 16 * p, pop_##p) P##p = POP16();                    \
  NEXT;
#define BRANCHES(c)                                   \
  OP(0xC0 + 8 * c, rcc_##c) {                         \
    if (COND##c) left -= Taken<M>::ret, PC = POP16(); \
    NEXT;                                             \
  }                                                   \
  OP(0xC2 + 8 * c, jcc_##c) {                         \
    if (COND##c)                                      \
      left -= Taken<M>::jump, PC = IMM16();           \
    else                                              \
      PC += 2;                                        \
    NEXT;                                             \
  }                                                   \
  OP(0xC4 + 8 * c, ccc_##c) {                         \
    if (COND##c) {                                    \
      left -= Taken<M>::call, FETCH16();              \
      PUSH16(PC), PC = w;                             \
    } else {                                          \
      PC += 2;                                        \
    }                                                 \
    NEXT;                                             \
  }                                                   \
  OP(0xC7 + 8 * c, rst_##c) PUSH16(PC), PC = 8 * c;   \
  NEXT;

// Eight labels of one family: p##a##0 ... p##a##7.
#define ROW8(p, a) \
  &&p##a##0, &&p##a##1, &&p##a##2, &&p##a##3, &&p##a##4, &&p##a##5, &&p##a##6, &&p##a##7

template <Model M, int Mode>
Stop Cpu::loop(std::uint64_t limit, int skip) {
#if THREADED
  // The opcode map, eight opcodes a row.
  // clang-format off
  static void* const dispatch[256] = {
    &&nop,   &&lxi_0,   &&stax_b, &&inx_0,  &&inr_0, &&dcr_0,    &&mvi_0, &&rlc,    // 00
    &&dsub,  &&dad_0,   &&ldax_b, &&dcx_0,  &&inr_1, &&dcr_1,    &&mvi_1, &&rrc,    // 08
    &&arhl,  &&lxi_1,   &&stax_d, &&inx_1,  &&inr_2, &&dcr_2,    &&mvi_2, &&ral,    // 10
    &&rdel,  &&dad_1,   &&ldax_d, &&dcx_1,  &&inr_3, &&dcr_3,    &&mvi_3, &&rar,    // 18
    &&rim,   &&lxi_2,   &&shld,   &&inx_2,  &&inr_4, &&dcr_4,    &&mvi_4, &&daa,    // 20
    &&ldhi,  &&dad_2,   &&lhld,   &&dcx_2,  &&inr_5, &&dcr_5,    &&mvi_5, &&cma,    // 28
    &&sim,   &&lxi_sp,  &&sta,    &&inx_sp, &&inr_m, &&dcr_m,    &&mvi_m, &&stc,    // 30
    &&ldsi,  &&dad_sp,  &&lda,    &&dcx_sp, &&inr_7, &&dcr_7,    &&mvi_7, &&cmc,    // 38
    ROW8(mov_, 0), ROW8(mov_, 1), ROW8(mov_, 2), ROW8(mov_, 3),                     // 40 MOV
    ROW8(mov_, 4), ROW8(mov_, 5), ROW8(mov_, 6), ROW8(mov_, 7),                     // 60 (76 HLT)
    ROW8(alu_, 0), ROW8(alu_, 1), ROW8(alu_, 2), ROW8(alu_, 3),                     // 80 ALU
    ROW8(alu_, 4), ROW8(alu_, 5), ROW8(alu_, 6), ROW8(alu_, 7),                     // A0
    &&rcc_0, &&pop_0,   &&jcc_0,  &&jmp,    &&ccc_0, &&push_0,   &&alui_0, &&rst_0, // C0
    &&rcc_1, &&ret,     &&jcc_1,  &&rstv,   &&ccc_1, &&call,     &&alui_1, &&rst_1, // C8
    &&rcc_2, &&pop_1,   &&jcc_2,  &&out,    &&ccc_2, &&push_1,   &&alui_2, &&rst_2, // D0
    &&rcc_3, &&shlx,    &&jcc_3,  &&in,     &&ccc_3, &&jnk,      &&alui_3, &&rst_3, // D8
    &&rcc_4, &&pop_2,   &&jcc_4,  &&xthl,   &&ccc_4, &&push_2,   &&alui_4, &&rst_4, // E0
    &&rcc_5, &&pchl,    &&jcc_5,  &&xchg,   &&ccc_5, &&lhlx,     &&alui_5, &&rst_5, // E8
    &&rcc_6, &&pop_psw, &&jcc_6,  &&di,     &&ccc_6, &&push_psw, &&alui_6, &&rst_6, // F0
    &&rcc_7, &&sphl,    &&jcc_7,  &&ei,     &&ccc_7, &&jk,       &&alui_7, &&rst_7, // F8
  };
  // clang-format on
  static_assert(sizeof dispatch / sizeof *dispatch == 256);
#endif
  std::uint8_t* const m = mem.data();
  std::uint8_t A, F, op;
  std::uint16_t BC, DE, HL;
  std::uint16_t SP, PC, w = 0;
  std::int64_t left;
  std::uint64_t n;
  bool executed = false;
  LOAD();
  (void)skip, (void)executed;
  // HL += v; CY from bit 15 (V from its signed overflow on the 8085).
  auto dad = [&](std::uint16_t v) {
    unsigned hl = HL, r = hl + v;
    F = static_cast<std::uint8_t>((F & ~(FLAG_CY | (M == Model::i8085 ? FLAG_V : 0))) | r >> 16);
    if constexpr (M == Model::i8085) F |= (((hl ^ r) & (v ^ r)) >> 14) & FLAG_V;
    HL = static_cast<std::uint16_t>(r);
  };
top:  // unused in the threaded fast loop
  __attribute__((unused));
  if constexpr (Mode == checked) {
    if (executed && !checks_on()) {
      SAVE();
      return reselect;
    }
    executed = true;
  }
  if (left <= 0) goto out_of_budget;
  if constexpr (Mode == breaks)
    if (breakpoints_[PC]) goto breakpoint_hit;
  if constexpr (Mode == checked) {
    SAVE();
    if (stop_request_) {
      stop_request_ = false;
      return Stop::host;
    }
    if (interrupt_due())
      take_interrupt();
    else if (irq_.halted)
      return Stop::halted;
    if (breakpoint_count_ && breakpoints_[regs.PC] && skip != any_breakpoint && skip != regs.PC) {
      resume_pc_ = regs.PC;
      return Stop::breakpoint;
    }
    skip = -1;
    if (trace_) {
      trace_(*this);
      if (stop_request_) {
        stop_request_ = false;
        return Stop::host;
      }
    }
    irq_.ei_delay = false;
    LOAD();
  }
  op = m[PC++];
  n++;
#if THREADED
  goto* dispatch[op];
#else
  switch (op) {
#endif
  // The handlers of the opcode map's regular rows; each macro expands to
  // whole handlers, which clang-format cannot lay out.
  // clang-format off
  MOV_ROW(0)
  MOV_ROW(1)
  MOV_ROW(2)
  MOV_ROW(3)
  MOV_ROW(4)
  MOV_ROW(5)
  MOV_ROW(7)
  REG_OPS(0)
  REG_OPS(1)
  REG_OPS(2)
  REG_OPS(3)
  REG_OPS(4)
  REG_OPS(5)
  REG_OPS(7)
  ALU_ROW(0)
  ALU_ROW(1)
  ALU_ROW(2)
  ALU_ROW(3)
  ALU_ROW(4)
  ALU_ROW(5)
  ALU_ROW(6)
  ALU_ROW(7)
  PAIR_OPS(0)
  PAIR_OPS(1)
  PAIR_OPS(2)
  BRANCHES(0)
  BRANCHES(1)
  BRANCHES(2)
  BRANCHES(3)
  BRANCHES(4)
  BRANCHES(5)
  BRANCHES(6)
  BRANCHES(7)
  // clang-format on

  OP(0x00, nop) NEXT;

  // M as operand: MOV M,M is HLT.
  OP(0x34, inr_m) WR(HL, inr<M>(F, RD(HL)));
  NEXT;
  OP(0x35, dcr_m) WR(HL, dcr<M>(F, RD(HL)));
  NEXT;
  OP(0x36, mvi_m) WR(HL, IMM8());
  NEXT;
  OP(0x76, mov_66) {
    irq_.halted = true;
    SAVE();
    return reselect;
  }

  // SP as the pair, PSW in PUSH/POP.
  OP(0x31, lxi_sp) SP = IMM16();
  NEXT;
  OP(0x33, inx_sp) SP++, k16<M>(F, SP == 0);
  NEXT;
  OP(0x3B, dcx_sp) SP--, k16<M>(F, SP == 0xFFFF);
  NEXT;
  OP(0x39, dad_sp) dad(SP);
  NEXT;
  OP(0xF5, push_psw) PUSH16(PAIR(A, F));
  NEXT;
  OP(0xF1, pop_psw) {
    F = RD(SP), A = RD(SP + 1), SP += 2;
    F = M == Model::i8085 ? F & 0xF7 : (F & 0xD5) | FLAG_V;
    NEXT;
  }

  OP(0x02, stax_b) WR(BC, A);
  NEXT;
  OP(0x12, stax_d) WR(DE, A);
  NEXT;
  OP(0x0A, ldax_b) A = RD(BC);
  NEXT;
  OP(0x1A, ldax_d) A = RD(DE);
  NEXT;
  OP(0x22, shld) FETCH16(), WR(w, LO(HL)), WR(w + 1, HI(HL));
  NEXT;
  OP(0x2A, lhld) FETCH16(), HL = PAIR(RD(w + 1), RD(w));
  NEXT;
  OP(0x32, sta) WR(IMM16(), A);
  NEXT;
  OP(0x3A, lda) A = RD(IMM16());
  NEXT;

  OP(0x07, rlc) {
    F = static_cast<std::uint8_t>((F & ~(FLAG_CY | (M == Model::i8085 ? FLAG_V : 0))) | A >> 7);
    if constexpr (M == Model::i8085) F |= ((A ^ A << 1) >> 6) & FLAG_V;
    A = static_cast<std::uint8_t>(A << 1 | A >> 7);
    NEXT;
  }
  OP(0x0F, rrc) {
    F = static_cast<std::uint8_t>((F & ~(FLAG_CY | (M == Model::i8085 ? FLAG_V : 0))) | (A & 1));
    A = static_cast<std::uint8_t>(A >> 1 | A << 7);
    NEXT;
  }
  OP(0x17, ral) {
    w = F & FLAG_CY;
    F = static_cast<std::uint8_t>((F & ~(FLAG_CY | (M == Model::i8085 ? FLAG_V : 0))) | A >> 7);
    if constexpr (M == Model::i8085) F |= ((A ^ A << 1) >> 6) & FLAG_V;
    A = static_cast<std::uint8_t>(A << 1 | w);
    NEXT;
  }
  OP(0x1F, rar) {
    w = F & FLAG_CY;
    F = static_cast<std::uint8_t>((F & ~(FLAG_CY | (M == Model::i8085 ? FLAG_V : 0))) | (A & 1));
    A = static_cast<std::uint8_t>(A >> 1 | w << 7);
    NEXT;
  }
  OP(0x27, daa) daa<M>(A, F);
  NEXT;
  OP(0x2F, cma) A = static_cast<std::uint8_t>(~A);
  NEXT;
  OP(0x37, stc) F |= FLAG_CY;
  NEXT;
  OP(0x3F, cmc) F ^= FLAG_CY;
  NEXT;

  OP(0xC3, jmp) PC = IMM16();
  NEXT;
  OP(0xC9, ret) PC = POP16();
  NEXT;
  OP(0xCD, call) FETCH16(), PUSH16(PC), PC = w;
  NEXT;
  OP(0xE3, xthl) {
    w = PAIR(RD(SP + 1), RD(SP));
    WR(SP, LO(HL)), WR(SP + 1, HI(HL)), HL = w;
    NEXT;
  }
  OP(0xE9, pchl) PC = HL;
  NEXT;
  OP(0xF9, sphl) SP = HL;
  NEXT;
  OP(0xEB, xchg) std::swap(DE, HL);
  NEXT;
  OP(0xF3, di) irq_.ie = false, irq_.after_trap = false;
  NEXT;
  OP(0xFB, ei) {
    irq_.ie = irq_.ei_delay = true, irq_.after_trap = false;
    BLOCK_END();
    NEXT;
  }
  OP(0xD3, out) {
    w = IMM8();
    SAVE();
    if (ports_) ports_->out(static_cast<std::uint8_t>(w), A);
    AFTER_PORT();
    NEXT;
  }
  OP(0xDB, in) {
    w = IMM8();
    SAVE();
    regs.A = ports_ ? ports_->in(static_cast<std::uint8_t>(w)) : 0xFF;
    AFTER_PORT();
    NEXT;
  }

  // The opcodes the 8080 leaves undocumented.
  OP(0x08, dsub) {
    if constexpr (M == Model::i8085) {
      unsigned H = HI(HL), nb = ~HI(BC) & 0xFF;
      unsigned lo = LO(HL) + (~BC & 0xFF) + 1, hi = H + nb + (lo >> 8);
      F = static_cast<std::uint8_t>((szp_table[hi & 0xFF] & ~FLAG_Z) | ((hi >> 8) ^ 1) |
                                    ((H ^ nb ^ hi) & FLAG_AC) | vk<M>((H ^ hi) & (nb ^ hi), hi) |
                                    (((hi | lo) & 0xFF) ? 0 : FLAG_Z));
      HL = PAIR(hi & 0xFF, lo & 0xFF);
    }
    NEXT;
  }
  OP(0x10, arhl) {
    if constexpr (M == Model::i8085) {
      F = static_cast<std::uint8_t>((F & ~FLAG_CY) | (HL & 1));
      HL = static_cast<std::uint16_t>(HL >> 1 | (HL & 0x8000));
    }
    NEXT;
  }
  OP(0x18, rdel) {
    if constexpr (M == Model::i8085) {
      w = F & FLAG_CY;
      F = static_cast<std::uint8_t>((F & ~(FLAG_CY | FLAG_V)) | DE >> 15 |
                                    (((DE ^ DE << 1) >> 14) & FLAG_V));
      DE = static_cast<std::uint16_t>(DE << 1 | w);
    }
    NEXT;
  }
  OP(0x20, rim) {
    if constexpr (M == Model::i8085) A = rim(), irq_.after_trap = false;
    NEXT;
  }
  OP(0x28, ldhi) {
    if constexpr (M == Model::i8085) DE = static_cast<std::uint16_t>(HL + IMM8());
    NEXT;
  }
  OP(0x30, sim) {
    if constexpr (M == Model::i8085) {
      if (A & 0x08) irq_.mask = A & 7;
      if (A & 0x10) irq_.r75 = false;
      if (A & 0x40) {
        irq_.sod = A >> 7;
        SAVE();
        if (ports_) ports_->sod(irq_.sod);
        LOAD();
      }
      BLOCK_END();
    }
    NEXT;
  }
  OP(0x38, ldsi) {
    if constexpr (M == Model::i8085) DE = static_cast<std::uint16_t>(SP + IMM8());
    NEXT;
  }
  OP(0xCB, rstv) {  // JMP on the 8080
    if constexpr (M == Model::i8085) {
      if (F & FLAG_V) left -= 6, PUSH16(PC), PC = 0x40;
    } else {
      PC = IMM16();
    }
    NEXT;
  }
  OP(0xD9, shlx) {  // RET on the 8080
    if constexpr (M == Model::i8085) {
      WR(DE, LO(HL)), WR(DE + 1, HI(HL));
    } else {
      PC = POP16();
    }
    NEXT;
  }
#define JUMP_ON_K(code, label, taken)  \
  OP(code, label) {                    \
    if constexpr (M == Model::i8085) { \
      if (taken)                       \
        left -= 3, PC = IMM16();       \
      else                             \
        PC += 2;                       \
    } else {                           \
      FETCH16(), PUSH16(PC), PC = w;   \
    }                                  \
    NEXT;                              \
  }
  JUMP_ON_K(0xDD, jnk, !(F & FLAG_K))  // CALL on the 8080
  JUMP_ON_K(0xFD, jk, F & FLAG_K)      // CALL on the 8080
  OP(0xED, lhlx) {                     // CALL on the 8080
    if constexpr (M == Model::i8085) {
      HL = PAIR(RD(DE + 1), RD(DE));
    } else {
      FETCH16(), PUSH16(PC), PC = w;
    }
    NEXT;
  }
#if !THREADED
}
#endif
// clang-format off
out_of_budget:
  SAVE();
  return Stop::budget;
breakpoint_hit:  // reached from the breakpoint loop only
  __attribute__((unused));
  SAVE();
  resume_pc_ = PC;
  return Stop::breakpoint;
// clang-format on
}

}  // namespace morvik::sim
