// MORVIK simulator: the disassembler, decoding with the assembler's own
// opcode rows (disasm.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "keywords.h"
#include "sim/cpu.h"
#include "sim/loader.h"

namespace morvik::sim {

// One decoded instruction. `op` is null when the byte is no instruction of
// the vocabulary asked for (an undocumented one without `undoc`).
struct Decoded {
  const OPCODE* op = nullptr;
  std::uint8_t opcode = 0;  // the byte whose fields give the registers
  unsigned length = 1;      // bytes, 1 to 3
  unsigned operand = 0;     // the immediate byte or word
  bool target = false;      // the word is where a jump or call goes
};

Decoded decode(const std::uint8_t* code, bool undoc);
// As the 8080 runs the bytes: the 8085's own opcodes are aliases there
// (08H-38H of NOP, CBH of JMP, D9H of RET, DDH EDH FDH of CALL) and decode
// as the instruction that they run.
Decoded decode_8080(const std::uint8_t* code);

// Longest text of format(): mnemonic, blank, the longest operands.
constexpr std::size_t DISASM_MAX = 24;

// Writes the instruction as the assembler reads it ("MVI A,0FFH", "RST 7")
// to `out` and returns its length. `mnemonic_width` pads the mnemonic with
// blanks to that width (0: one blank). With `label`, a jump or call target
// is written as label(target, out) writes it (returning its length) where
// it does not return 0.
std::size_t format(const Decoded& d, char* out, unsigned mnemonic_width = 0,
                   std::size_t (*label)(void* ctx, unsigned target, char* out) = nullptr,
                   void* ctx = nullptr);

// A number as the assembler reads it: hex digits with a leading 0 where the
// first is a letter, and "H"; `digits` 2 or 4. Returns the length written.
std::size_t put_hex(char* out, unsigned v, int digits);

// The whole image as a source that assembles back to the same bytes: ORG
// at each run of loaded bytes, labels Lxxxx at the targets of jumps and
// calls that start an instruction or a DB byte, DB for bytes that are no
// instruction, and END with the start address when the image has one. For
// the 8080 the 8085's own opcodes (20H, 30H and the undocumented ones) are
// no instructions: each becomes a DB of the bytes the 8080 runs as its
// alias, which the line's comment names ("8080: JMP 1234H"); `undoc` is then
// unused.
std::string disassemble_image(const Image& img, bool undoc, Model model = Model::i8085);

}  // namespace morvik::sim
