// Every defined 8085 opcode, one statement each, checked byte for byte
// against a table built here from the instruction encoding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support.h"

using namespace morvik::test;

namespace {

struct Op {
  std::string text;        // the operand field follows the mnemonic after one blank
  std::vector<int> bytes;  // opcode, then operand bytes low first
};

// A number in the source's hex notation; a leading 0 keeps A-F values numeric.
std::string hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0%XH", v);
  return buf;
}

// Operands differ from row to row so that a byte taken from the wrong
// statement, or a swapped high/low byte, shows as a mismatch.
int imm8(int i) { return (0x5A + 0x11 * i) & 0xFF; }
int addr16(int i) { return (0xABCD + 0x0F1E * i) & 0xFFFF; }

std::vector<Op> opcode_table() {
  const char* const reg[8] = {"B", "C", "D", "E", "H", "L", "M", "A"};
  const char* const pair_sp[4] = {"B", "D", "H", "SP"};
  const char* const pair_psw[4] = {"B", "D", "H", "PSW"};
  const char* const cond[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
  const char* const alu[8] = {"ADD", "ADC", "SUB", "SBB", "ANA", "XRA", "ORA", "CMP"};
  const char* const alu_imm[8] = {"ADI", "ACI", "SUI", "SBI", "ANI", "XRI", "ORI", "CPI"};

  // Single-byte instructions with no register field.
  std::vector<Op> t = {
      {"NOP", {0x00}},
      {"RIM", {0x20}},
      {"SIM", {0x30}},
      {"HLT", {0x76}},
      {"RLC", {0x07}},
      {"RRC", {0x0F}},
      {"RAL", {0x17}},
      {"RAR", {0x1F}},
      {"DAA", {0x27}},
      {"CMA", {0x2F}},
      {"STC", {0x37}},
      {"CMC", {0x3F}},
      {"RET", {0xC9}},
      {"XTHL", {0xE3}},
      {"PCHL", {0xE9}},
      {"XCHG", {0xEB}},
      {"DI", {0xF3}},
      {"SPHL", {0xF9}},
      {"EI", {0xFB}},
      {"STAX B", {0x02}},
      {"STAX D", {0x12}},
      {"LDAX B", {0x0A}},
      {"LDAX D", {0x1A}},
      // Port and direct-address instructions.
      {"OUT 34H", {0xD3, 0x34}},
      {"IN 12H", {0xDB, 0x12}},
      {"SHLD 1234H", {0x22, 0x34, 0x12}},
      {"LHLD 4321H", {0x2A, 0x21, 0x43}},
      {"STA 5678H", {0x32, 0x78, 0x56}},
      {"LDA 8765H", {0x3A, 0x65, 0x87}},
      {"JMP 0ABCDH", {0xC3, 0xCD, 0xAB}},
      {"CALL 0FEDCH", {0xCD, 0xDC, 0xFE}},
  };

  // MOV 01DDDSSS; DDD = SSS = M (0x76) is HLT.
  for (int d = 0; d < 8; ++d)
    for (int s = 0; s < 8; ++s)
      if (!(d == 6 && s == 6))
        t.push_back({std::string("MOV ") + reg[d] + "," + reg[s], {0x40 | d << 3 | s}});

  // MVI 00DDD110, INR 00DDD100, DCR 00DDD101.
  for (int d = 0; d < 8; ++d) {
    int n = imm8(d);
    t.push_back({std::string("MVI ") + reg[d] + "," + hex(n), {0x06 | d << 3, n}});
    t.push_back({std::string("INR ") + reg[d], {0x04 | d << 3}});
    t.push_back({std::string("DCR ") + reg[d], {0x05 | d << 3}});
  }

  // Register ALU ops 10OOOSSS and their immediate forms 11OOO110.
  for (int o = 0; o < 8; ++o) {
    for (int s = 0; s < 8; ++s)
      t.push_back({std::string(alu[o]) + " " + reg[s], {0x80 | o << 3 | s}});
    int n = imm8(o + 8);
    t.push_back({std::string(alu_imm[o]) + " " + hex(n), {0xC6 | o << 3, n}});
  }

  // Register pairs: LXI 00PP0001, INX 00PP0011, DAD 00PP1001, DCX 00PP1011,
  // POP 11PP0001, PUSH 11PP0101.
  for (int p = 0; p < 4; ++p) {
    int a = addr16(p);
    t.push_back(
        {std::string("LXI ") + pair_sp[p] + "," + hex(a), {0x01 | p << 4, a & 0xFF, a >> 8}});
    t.push_back({std::string("INX ") + pair_sp[p], {0x03 | p << 4}});
    t.push_back({std::string("DAD ") + pair_sp[p], {0x09 | p << 4}});
    t.push_back({std::string("DCX ") + pair_sp[p], {0x0B | p << 4}});
    t.push_back({std::string("POP ") + pair_psw[p], {0xC1 | p << 4}});
    t.push_back({std::string("PUSH ") + pair_psw[p], {0xC5 | p << 4}});
  }

  // Conditional return 11CCC000, jump 11CCC010, call 11CCC100; RST 11NNN111.
  for (int c = 0; c < 8; ++c) {
    int j = addr16(c + 4), k = addr16(c + 12);
    t.push_back({std::string("R") + cond[c], {0xC0 | c << 3}});
    t.push_back({std::string("J") + cond[c] + " " + hex(j), {0xC2 | c << 3, j & 0xFF, j >> 8}});
    t.push_back({std::string("C") + cond[c] + " " + hex(k), {0xC4 | c << 3, k & 0xFF, k >> 8}});
    t.push_back({"RST " + std::to_string(c), {0xC7 | c << 3}});
  }
  return t;
}

std::string program(const std::vector<Op>& table) {
  std::string src;
  for (const Op& op : table) src += "\t" + op.text + "\n";
  return src + "\tEND\n";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// The table must name each defined opcode once: all 256 but the ten codes
// the 8085 leaves undefined.
TEST(AllOpcodes, TableCoversEveryDefinedOpcode) {
  const std::set<int> undefined = {0x08, 0x10, 0x18, 0x28, 0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD};
  std::set<int> first;
  for (const Op& op : opcode_table()) {
    EXPECT_TRUE(first.insert(op.bytes[0]).second) << op.text << " repeats an opcode";
    EXPECT_EQ(undefined.count(op.bytes[0]), 0u) << op.text;
  }
  EXPECT_EQ(first.size(), 246u);
}

TEST(AllOpcodes, EveryStatementAssemblesToItsOpcode) {
  const std::vector<Op> table = opcode_table();
  const std::string src = program(table);
  Result r = assemble(src);
  ASSERT_EQ(r.status, 0) << r.out << r.lst;
  EXPECT_NE(r.out.find("No Errors"), std::string::npos) << r.out;
  EXPECT_EQ(error_letters(r), "") << r.lst;

  const std::vector<int> got = object_bytes(src);
  size_t at = 0;
  for (const Op& op : table) {
    std::vector<int> here;
    for (size_t i = 0; i < op.bytes.size() && at + i < got.size(); ++i) here.push_back(got[at + i]);
    // After the first wrong statement the rest would be out of step; stop there.
    ASSERT_EQ(here, op.bytes) << "statement \"" << op.text << "\" at object offset " << at;
    at += op.bytes.size();
  }
  EXPECT_EQ(at, got.size()) << "object has bytes beyond the last statement";
}

TEST(AllOpcodes, LowerCaseProgramGivesTheSameBytes) {
  const std::string src = program(opcode_table());
  const std::string low = lower(src);
  Result r = assemble(low);
  ASSERT_EQ(r.status, 0) << r.out << r.lst;
  EXPECT_EQ(error_letters(r), "") << r.lst;
  const std::vector<int> upper_bytes = object_bytes(src);
  ASSERT_FALSE(upper_bytes.empty());
  EXPECT_EQ(object_bytes(low), upper_bytes);
}
