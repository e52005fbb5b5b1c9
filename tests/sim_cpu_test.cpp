// The CPU core instruction by instruction: registers, flags and T-states on
// both models, at the points where cores are known to go wrong (AC after
// ANA and in subtraction, DAA with CY and AC, V and K, 16-bit wrapping, the
// undocumented 8085 instructions and their 8080 aliases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cpu.h"

using namespace morvik::sim;

namespace {

constexpr Model I85 = Model::i8085, I80 = Model::i8080;

// Sets or checks a state written as "A=80 F=13 HL=1234 SP=FF00 [2050]=7F":
// registers and pairs by name, bytes of memory by address in brackets.
bool apply(Cpu& cpu, const std::string& spec, bool check, std::string* diff) {
  // Items are split at white space and handled from left to right, so an item may hold no blank of
  // its own, and a mismatch in one does not keep the later ones from being looked at.
  std::istringstream in(spec);
  std::string item;
  bool same = true;
  while (in >> item) {
    // Each item needs its '=': the part before it is the name and the part after it is read as
    // hex, with or without leading zeros, so "F=4" and "F=04" mean the same.
    auto eq = item.find('=');
    std::string name = item.substr(0, eq);
    // The value is kept at full width here. Setting cuts it to the size of the register, but
    // checking compares it uncut, so a wanted value wider than its register can't match.
    unsigned v = std::stoul(item.substr(eq + 1), nullptr, 16);
    Registers& r = cpu.regs;
    // Filled by one of the three lambdas below, and only when checking. An unknown name leaves it
    // at 0 and is reported through ADD_FAILURE.
    unsigned have = 0;
    // The high byte comes first, as in the register's name: HL=1234 puts 12 in H and 34 in L, and
    // checking puts them together again as 12 << 8 | 34 = 1234.
    auto pair = [&](std::uint8_t& h, std::uint8_t& l) {
      if (check)
        have = h << 8 | l;
      else
        h = static_cast<std::uint8_t>(v >> 8), l = static_cast<std::uint8_t>(v);
    };
    // Takes a reference, so the same lambda serves the 8-bit registers and a byte of memory.
    auto byte = [&](std::uint8_t& b) {
      if (check)
        have = b;
      else
        b = static_cast<std::uint8_t>(v);
    };
    auto word = [&](std::uint16_t& w) {
      if (check)
        have = w;
      else
        w = static_cast<std::uint16_t>(v);
    };
    // Names are compared whole, so B and BC can't be confused and the order of the tests doesn't
    // matter. For memory, substr(1) drops the opening bracket and stoul stops at the closing one:
    // "[2050]" gives address 2050H.
    if (name == "A")
      byte(r.A);
    else if (name == "F")
      byte(r.F);
    else if (name == "B")
      byte(r.B);
    else if (name == "C")
      byte(r.C);
    else if (name == "D")
      byte(r.D);
    else if (name == "E")
      byte(r.E);
    else if (name == "H")
      byte(r.H);
    else if (name == "L")
      byte(r.L);
    else if (name == "BC")
      pair(r.B, r.C);
    else if (name == "DE")
      pair(r.D, r.E);
    else if (name == "HL")
      pair(r.H, r.L);
    else if (name == "SP")
      word(r.SP);
    else if (name == "PC")
      word(r.PC);
    else if (name[0] == '[')
      byte(cpu.mem[std::stoul(name.substr(1), nullptr, 16)]);
    else
      ADD_FAILURE() << "unknown name " << name;
    // Reached with a difference only when checking, which is why a caller that sets a state may
    // pass a null diff; one that checks must pass a string.
    if (check && have != v) {
      char buf[64];
      // Appended, not assigned, so that one failure lists all the wrong items of a row, such as "
      // A=0 (want 10) F=54 (want 10)".
      std::snprintf(buf, sizeof buf, " %s=%X (want %X)", name.c_str(), have, v);
      *diff += buf, same = false;
    }
  }
  // Stays true when setting; the result has a meaning only for a check.
  return same;
}

// One instruction with the state before and after it, both in the notation of apply(). A register
// missing from before keeps what a new Cpu holds, and one missing from after is not checked at
// all, so a row must name each effect it is meant to prove. The size of code also gives the
// default PC, so it must be the true length of the instruction, operands included.
struct Row {
  const char* what;
  Model model;
  std::vector<std::uint8_t> code;  // at 0100H, one instruction
  const char* before;
  const char* after;  // checked after one step; PC is 0100H + length unless given
  int tstates;
};

// F values: S 80, Z 40, K 20, AC 10, P 04, V 02, CY 01 (the 8080 reads V as 1).
const Row rows[] = {
    // Addition: AC from bit 3, V and K on the 8085 only.
    {"ADD overflow to zero", I85, {0x80}, "A=80 B=80 F=00", "A=00 F=67", 4},
    {"ADD overflow to zero", I80, {0x80}, "A=80 B=80 F=02", "A=00 F=47", 4},
    {"ADD sign overflow", I85, {0x80}, "A=7F B=01", "A=80 F=92", 4},
    {"ADC uses CY", I85, {0x88}, "A=0E B=01 F=01", "A=10 F=10", 4},
    {"ADI half carry", I80, {0xC6, 0x08}, "A=08 F=02", "A=10 F=12", 7},
    // Subtraction is A + ~v + 1: AC set when no nibble borrows, CY the borrow.
    {"SUB nibble borrow clears AC", I85, {0x90}, "A=10 B=01 F=10", "A=0F F=04", 4},
    {"SUB no nibble borrow sets AC", I80, {0x90}, "A=15 B=01", "A=14 F=16", 4},
    {"SUB to zero", I85, {0x97}, "A=3E F=00", "A=00 F=54", 4},
    {"SBB borrow in and out", I85, {0x98}, "A=00 B=00 F=01", "A=FF F=A5", 4},
    {"SBI borrow", I80, {0xDE, 0x01}, "A=00 F=02", "A=FF F=87", 7},
    {"CMP signed less: K set", I85, {0xFE, 0x01}, "A=80", "A=80 F=22", 7},
    {"CMP signed greater: K clear", I85, {0xFE, 0x80}, "A=01", "A=01 F=97", 7},
    {"CMP memory", I85, {0xBE}, "A=05 HL=2050 [2050]=05", "A=05 F=54", 7},
    // ANA: AC set on the 8085, the OR of both operands' bit 3 on the 8080.
    {"ANA sets AC", I85, {0xA0}, "A=08 B=00 F=01", "A=00 F=54", 4},
    {"ANA bit 3 in A", I80, {0xA0}, "A=08 B=00 F=03", "A=00 F=56", 4},
    {"ANI no bit 3", I80, {0xE6, 0x07}, "A=F0 F=13", "A=00 F=46", 7},
    {"ANI no bit 3", I85, {0xE6, 0x07}, "A=F0 F=13", "A=00 F=54", 7},
    {"ANA negative: K is S", I85, {0xA7}, "A=81 F=00", "A=81 F=B4", 4},
    {"ORA clears CY and AC", I85, {0xB0}, "A=80 B=00 F=11", "A=80 F=A0", 4},
    {"ORA clears CY and AC", I80, {0xB0}, "A=80 B=00 F=13", "A=80 F=82", 4},
    {"XRA A", I80, {0xAF}, "A=5A F=93", "A=00 F=46", 4},
    // DAA: 06H for AC or a digit over 9, 60H for CY or A over 99H.
    {"DAA both digits", I85, {0x27}, "A=9B F=00", "A=01 F=11", 4},
    {"DAA both digits", I80, {0x27}, "A=9B F=02", "A=01 F=13", 4},
    {"DAA from AC", I85, {0x27}, "A=12 F=10", "A=18 F=04", 4},
    {"DAA from CY", I85, {0x27}, "A=12 F=01", "A=72 F=05", 4},
    {"DAA low digit sets AC", I80, {0x27}, "A=0A F=02", "A=10 F=12", 4},
    {"DAA keeps CY", I85, {0x27}, "A=00 F=01", "A=60 F=05", 4},
    {"DAA overflow sets V", I85, {0x27}, "A=7A F=00", "A=80 F=92", 4},
    {"DAA nothing to do", I85, {0x27}, "A=45 F=00", "A=45 F=00", 4},
    // INR/DCR keep CY; AC from the low digit.
    {"INR wraps to zero", I85, {0x3C}, "A=FF F=01", "A=00 F=55", 4},
    {"INR wraps to zero", I80, {0x3C}, "A=FF F=03", "A=00 F=57", 5},
    {"INR overflow", I85, {0x04}, "B=7F F=00", "B=80 F=92", 4},
    {"DCR overflow: K set", I85, {0x3D}, "A=80 F=00", "A=7F F=22", 4},
    {"DCR to zero", I80, {0x0D}, "C=01 F=03", "C=00 F=57", 5},
    {"DCR M borrows", I85, {0x35}, "HL=2050 [2050]=10 F=10", "[2050]=0F F=04", 10},
    // 16-bit: INX/DCX touch only K, and only on the 8085.
    {"INX wraps: K", I85, {0x03}, "BC=FFFF F=00", "BC=0000 F=20", 6},
    {"INX clears K", I85, {0x13}, "DE=1234 F=E7", "DE=1235 F=C7", 6},
    {"DCX wraps: K", I85, {0x2B}, "HL=0000 F=00", "HL=FFFF F=20", 6},
    {"INX SP wraps", I85, {0x33}, "SP=FFFF F=00", "SP=0000 F=20", 6},
    {"INX no flags", I80, {0x03}, "BC=FFFF F=02", "BC=0000 F=02", 5},
    {"DCX SP", I80, {0x3B}, "SP=0000 F=02", "SP=FFFF F=02", 5},
    {"DAD signed overflow", I85, {0x09}, "HL=7FFF BC=0001 F=00", "HL=8000 F=02", 10},
    {"DAD H carry", I85, {0x29}, "HL=8000 F=C4", "HL=0000 F=C7", 10},
    {"DAD SP carry", I80, {0x39}, "HL=FFFF SP=0001 F=02", "HL=0000 F=03", 10},
    // Rotates: CY only on the 8080; V as A + A for RLC/RAL on the 8085.
    {"RLC", I85, {0x07}, "A=40 F=00", "A=80 F=02", 4},
    {"RLC", I80, {0x07}, "A=C1 F=02", "A=83 F=03", 4},
    {"RRC", I85, {0x0F}, "A=01 F=02", "A=80 F=01", 4},
    {"RAL through CY", I85, {0x17}, "A=80 F=00", "A=00 F=03", 4},
    {"RAR through CY", I80, {0x1F}, "A=01 F=03", "A=80 F=03", 4},
    {"CMA STC CMC leave the rest", I85, {0x2F}, "A=5A F=D5", "A=A5 F=D5", 4},
    {"CMC", I80, {0x3F}, "F=57", "F=56", 4},
    // Moves, stack and exchanges.
    {"MOV r,r", I85, {0x78}, "B=42", "A=42", 4},
    {"MOV r,r", I80, {0x78}, "B=42", "A=42", 5},
    {"MOV M,r", I85, {0x71}, "HL=2050 C=99", "[2050]=99", 7},
    {"PUSH PSW", I85, {0xF5}, "A=12 F=F7 SP=3000", "SP=2FFE [2FFF]=12 [2FFE]=F7", 12},
    {"POP PSW keeps K and V, not bit 3",
     I85,
     {0xF1},
     "SP=3000 [3000]=FF [3001]=34",
     "A=34 F=F7 SP=3002",
     10},
    {"POP PSW: fixed bits", I80, {0xF1}, "SP=3000 [3000]=FF [3001]=34", "A=34 F=D7", 10},
    {"POP PSW: fixed bits", I80, {0xF1}, "SP=3000 [3000]=00", "F=02", 10},
    {"XTHL", I85, {0xE3}, "HL=1234 SP=3000 [3000]=CD [3001]=AB", "HL=ABCD [3000]=34 [3001]=12", 16},
    {"XTHL", I80, {0xE3}, "HL=1234 SP=3000 [3000]=CD [3001]=AB", "HL=ABCD", 18},
    {"SPHL", I85, {0xF9}, "HL=8765", "SP=8765", 6},
    {"PCHL", I80, {0xE9}, "HL=8765", "PC=8765", 5},
    {"XCHG", I85, {0xEB}, "HL=1234 DE=5678", "HL=5678 DE=1234", 4},
    {"SHLD", I85, {0x22, 0x50, 0x20}, "HL=1234", "[2050]=34 [2051]=12", 16},
    {"LHLD wraps at FFFF", I85, {0x2A, 0xFF, 0xFF}, "[FFFF]=34 [0000]=12", "HL=1234", 16},
    {"PUSH wraps at 0", I80, {0xC5}, "BC=1234 SP=0001", "SP=FFFF [0000]=12 [FFFF]=34", 11},
    // Jumps, calls and returns, taken and not.
    {"JZ taken", I85, {0xCA, 0x00, 0x30}, "F=40", "PC=3000", 10},
    {"JZ not taken", I85, {0xCA, 0x00, 0x30}, "F=00", "PC=0103", 7},
    {"JZ not taken", I80, {0xCA, 0x00, 0x30}, "F=02", "PC=0103", 10},
    {"CNC taken",
     I85,
     {0xD4, 0x00, 0x30},
     "F=00 SP=4000",
     "PC=3000 SP=3FFE [3FFF]=01 [3FFE]=03",
     18},
    {"CNC not taken", I85, {0xD4, 0x00, 0x30}, "F=01 SP=4000", "PC=0103 SP=4000", 9},
    {"CPE taken", I80, {0xEC, 0x00, 0x30}, "F=06 SP=4000", "PC=3000", 17},
    {"CPE not taken", I80, {0xEC, 0x00, 0x30}, "F=02 SP=4000", "PC=0103", 11},
    {"RM taken", I85, {0xF8}, "F=80 SP=4000 [4000]=34 [4001]=12", "PC=1234 SP=4002", 12},
    {"RM not taken", I85, {0xF8}, "F=00 SP=4000", "PC=0101 SP=4000", 6},
    {"RM taken", I80, {0xF8}, "F=82 SP=4000 [4000]=34 [4001]=12", "PC=1234", 11},
    {"RP not taken", I80, {0xF0}, "F=82 SP=4000", "PC=0101", 5},
    {"RST 5", I85, {0xEF}, "SP=4000", "PC=0028 SP=3FFE [3FFE]=01 [3FFF]=01", 12},
    {"RST 5", I80, {0xEF}, "SP=4000", "PC=0028 SP=3FFE", 11},
    {"CALL", I85, {0xCD, 0x34, 0x12}, "SP=4000", "PC=1234 [3FFE]=03 [3FFF]=01", 18},
    // The undocumented 8085 instructions.
    {"DSUB", I85, {0x08}, "HL=1000 BC=0001 F=00", "HL=0FFF F=04", 10},
    {"DSUB: Z from all 16 bits", I85, {0x08}, "HL=0100 BC=0001 F=40", "HL=00FF F=14", 10},
    {"DSUB to zero", I85, {0x08}, "HL=1234 BC=1234", "HL=0000 F=54", 10},
    {"DSUB borrow and overflow", I85, {0x08}, "HL=8000 BC=0001", "HL=7FFF F=22", 10},
    {"DSUB borrow out", I85, {0x08}, "HL=0000 BC=0001", "HL=FFFF F=A5", 10},
    {"ARHL keeps bit 15", I85, {0x10}, "HL=8001 F=00", "HL=C000 F=01", 7},
    {"ARHL", I85, {0x10}, "HL=7FFE F=D5", "HL=3FFF F=D4", 7},
    {"RDEL old CY to bit 0", I85, {0x18}, "DE=4000 F=01", "DE=8001 F=02", 10},
    {"RDEL bit 15 to CY", I85, {0x18}, "DE=8001 F=00", "DE=0002 F=03", 10},
    {"LDHI", I85, {0x28, 0xFF}, "HL=FF80 F=00", "DE=007F HL=FF80 F=00", 10},
    {"LDSI", I85, {0x38, 0x02}, "SP=FF00", "DE=FF02", 10},
    {"SHLX", I85, {0xD9}, "HL=1234 DE=2050", "[2050]=34 [2051]=12 PC=0101", 10},
    {"LHLX", I85, {0xED}, "DE=2050 [2050]=CD [2051]=AB", "HL=ABCD PC=0101", 10},
    {"RSTV taken", I85, {0xCB}, "F=02 SP=4000", "PC=0040 SP=3FFE [3FFE]=01 [3FFF]=01", 12},
    {"RSTV not taken", I85, {0xCB}, "F=FD SP=4000", "PC=0101 SP=4000", 6},
    {"JNK taken", I85, {0xDD, 0x00, 0x30}, "F=DF", "PC=3000", 10},
    {"JNK not taken", I85, {0xDD, 0x00, 0x30}, "F=20", "PC=0103", 7},
    {"JK taken", I85, {0xFD, 0x00, 0x30}, "F=20", "PC=3000", 10},
    {"JK not taken", I85, {0xFD, 0x00, 0x30}, "F=DF", "PC=0103", 7},
    {"RIM reads masks after reset", I85, {0x20}, "A=00", "A=07", 4},
    // The same opcodes on the 8080: NOP, JMP, RET, CALL.
    {"08 is NOP", I80, {0x08}, "HL=1000 BC=0001 F=02", "HL=1000 PC=0101 F=02", 4},
    {"10 is NOP", I80, {0x10}, "HL=8001", "HL=8001 PC=0101", 4},
    {"18 is NOP", I80, {0x18}, "DE=4000", "DE=4000", 4},
    {"20 is NOP", I80, {0x20}, "A=55", "A=55 PC=0101", 4},
    {"28 is NOP", I80, {0x28}, "DE=0000", "DE=0000 PC=0101", 4},
    {"30 is NOP", I80, {0x30}, "A=08", "A=08 PC=0101", 4},
    {"38 is NOP", I80, {0x38}, "DE=0000", "DE=0000 PC=0101", 4},
    {"CB is JMP", I80, {0xCB, 0x00, 0x30}, "F=02", "PC=3000", 10},
    {"D9 is RET", I80, {0xD9}, "SP=4000 [4000]=34 [4001]=12", "PC=1234 SP=4002", 10},
    {"DD is CALL", I80, {0xDD, 0x00, 0x30}, "SP=4000", "PC=3000 SP=3FFE [3FFE]=03", 17},
    {"ED is CALL", I80, {0xED, 0x00, 0x30}, "SP=4000", "PC=3000 SP=3FFE [3FFE]=03", 17},
    {"FD is CALL", I80, {0xFD, 0x00, 0x30}, "SP=4000", "PC=3000 SP=3FFE [3FFE]=03", 17},
};

// Runs each row on a Cpu of its own, so rows don't depend on their order. The first row, for
// example, adds 80 and 80: the sum 100H leaves A=00 with CY, and F=67 is Z 40 + K 20 + P 04 + V 02
// + CY 01. The 8080 row after it has no K and a fixed 02, hence F=47.
TEST(CpuInstructions, RegistersFlagsAndTStates) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + (row.model == I85 ? " (8085)" : " (8080)"));
    Cpu cpu(row.model);
    // PC and the code are put in place before the row's own state, so that items in before are
    // applied last and win over them.
    cpu.regs.PC = 0x100;
    for (std::size_t i = 0; i < row.code.size(); i++) cpu.mem[0x100 + i] = row.code[i];
    apply(cpu, row.before, false, nullptr);
    // Stop::budget is what a step returns when it has simply run its instruction. No row holds
    // HLT, so the same value fits them all.
    EXPECT_EQ(cpu.step(), Stop::budget);
    std::string diff;
    std::string after = row.after;
    // Without a PC in the row, the instruction must fall through to the next one: ADI with its two
    // bytes has to end at 102. Rows that jump, call or return must therefore give PC themselves.
    // The blank before "PC=" makes it an item of its own when apply() splits the text.
    if (after.find("PC=") == std::string::npos) {
      char pc[16];
      std::snprintf(pc, sizeof pc, " PC=%zX", 0x100 + row.code.size());
      after += pc;
    }
    // apply() runs before the message is put together, so diff already holds the mismatches when
    // it is printed.
    EXPECT_TRUE(apply(cpu, after, true, &diff)) << diff;
    // The Cpu is new, so its running total is the cost of this one instruction. The cast avoids
    // comparing signed with unsigned.
    EXPECT_EQ(cpu.cycles, static_cast<std::uint64_t>(row.tstates));
    EXPECT_EQ(cpu.instructions, 1u);
  }
}

// Every opcode on both models, run once with every flag clear and once with
// every flag set, so each conditional goes both ways: the T-states measured
// must be the ones tstates() gives, and the ones the timing table in
// ../shared/cpu-tests lists (where that folder is present).
std::vector<int> measured(Model model, int op) {
  // Element 0 is the run with the flags clear and element 1 the run with them set. Which of the
  // two takes a conditional depends on the opcode: JZ jumps in the second, JNZ in the first.
  // Callers therefore compare the smaller and the larger, not the positions.
  std::vector<int> t;
  // F7 is all seven flags of the table above, 80 + 40 + 20 + 10 + 04 + 02 + 01, and leaves out bit
  // 3, which holds no flag.
  for (std::uint8_t f : {0x00, 0xF7}) {
    Cpu cpu(model);
    cpu.regs = Registers{};
    // The stack lies well away from the code at 0100H, so a push can't overwrite the instruction
    // being timed.
    cpu.regs.F = f, cpu.regs.PC = 0x100, cpu.regs.SP = 0x4000;
    // The two bytes after the opcode serve whatever length it has: a jump or call reads them as
    // address 3000H, a two-byte instruction takes 00 as its operand, and a one-byte instruction
    // doesn't reach them.
    cpu.mem[0x100] = static_cast<std::uint8_t>(op), cpu.mem[0x101] = 0x00, cpu.mem[0x102] = 0x30;
    // The returned Stop is not looked at, as HLT is among the opcodes; the count checked next
    // shows that an instruction ran.
    cpu.step();
    EXPECT_EQ(cpu.instructions, 1u);
    t.push_back(static_cast<int>(cpu.cycles));
  }
  return t;
}

// Holds the T-states that step() really adds up against those that tstates() reports, for both
// values of its last argument.
TEST(CpuInstructions, TStatesOfEveryOpcode) {
  for (Model model : {I85, I80}) {
    for (int op = 0; op < 256; op++) {
      SCOPED_TRACE(testing::Message()
                   << "opcode " << std::hex << op << (model == I85 ? " 8085" : " 8080"));
      std::vector<int> t = measured(model, op);
      int untaken = tstates(model, static_cast<std::uint8_t>(op), false);
      int taken = tstates(model, static_cast<std::uint8_t>(op), true);
      // A taken conditional costs at least as much as one not taken, so the minimum is the untaken
      // time: CNC on the 8085 gives 9 and 18. Where the flags don't matter, both runs cost the
      // same, and tstates() must then give that number for false and true alike.
      EXPECT_EQ(std::min(t[0], t[1]), untaken);
      EXPECT_EQ(std::max(t[0], t[1]), taken);
    }
  }
}

// Checks the core against a source outside the program, which the test above can't do: there, an
// error shared by step() and tstates() would go unnoticed.
TEST(CpuInstructions, TStatesAgreeWithTheTimingTable) {
  std::ifstream in(std::string(MORVIK_CPU_TESTS) + "/timing-8085.md");
  if (!in) GTEST_SKIP() << MORVIK_CPU_TESTS << "/timing-8085.md is absent";
  std::string line;
  int rows_read = 0;
  // rfind with position 0 is a test for a prefix. The loop eats the lines up to and including the
  // heading; if the heading is not found, the file is used up, the next loop reads nothing and the
  // count at the end fails.
  while (std::getline(in, line) && line.rfind("## All 256 opcodes", 0) != 0) {
  }
  while (std::getline(in, line)) {
    // | 0C | INR C | 5 | 4 |  |   and   | C4 | CNZ a16 | 11/17 | 9/18 |  |
    std::vector<std::string> cell;
    // A row begins with '|', so cell[0] is empty, and the opcode is cell[1], the instruction
    // cell[2], the 8080 time cell[3] and the 8085 time cell[4].
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, '|');) {
      // A cell of blanks only becomes empty here: find_first_not_of gives npos, which erases it
      // all, and in the next line npos + 1 wraps to 0, which is valid for an empty string.
      c.erase(0, c.find_first_not_of(' '));
      c.erase(c.find_last_not_of(' ') + 1);
      cell.push_back(c);
    }
    // Skips the table's header, its ruler and ordinary text: only a row whose first cell is
    // exactly two hex digits counts. The sizes are tested first, so the indexing after them stays
    // in range.
    if (cell.size() < 5 || cell[1].size() != 2 || !std::isxdigit(cell[1][0]) ||
        !std::isxdigit(cell[1][1]))
      continue;
    int op = std::stoi(cell[1], nullptr, 16);
    for (int i : {0, 1}) {
      // The order must follow the columns, 8080 first, because i also picks the cell below.
      Model model = i == 0 ? I80 : I85;
      const std::string& t = cell[3 + i];
      // stoi stops at the slash, so "11/17" gives a = 11 for not taken and b = 17 for taken; a
      // plain "4" gives 4 for both.
      int a = std::stoi(t),
          b = t.find('/') == std::string::npos ? a : std::stoi(t.substr(t.find('/') + 1));
      SCOPED_TRACE(line);
      std::vector<int> m = measured(model, op);
      EXPECT_EQ(std::min(m[0], m[1]), a);
      EXPECT_EQ(std::max(m[0], m[1]), b);
    }
    rows_read++;
  }
  // Guards against a pass with nothing compared: if the heading or the layout of the rows changes,
  // lines are skipped silently above and only this count shows it.
  EXPECT_EQ(rows_read, 256);
}

}  // namespace
