// MORVIK simulator: what morvik-run prints about a machine: the trace line
// of each instruction, the registers line, a memory dump (trace.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/console.h"
#include "sim/cpu.h"

namespace morvik::sim {

// The flags of F as 8 characters, bit 7 first: the flag's letter when set,
// '-' when clear, '.' for a bit that is no flag on the model
// (8085 "SZKA.PVC", 8080 "SZ.A.P.C").
void put_flags(char* out, Model model, std::uint8_t f);

// One trace line, '\n' included, into `out` (room for TRACE_LINE_MAX
// bytes); returns its length. The fields, separated by blanks:
//   T-states before the instruction (decimal, at least 10 wide, right-aligned)
//   PC (4 hex digits)
//   the instruction's bytes (3 slots "xx ", blanks for the unused ones)
//   the disassembly, left-aligned in 15 columns
//   A=xx BC=xxxx DE=xxxx HL=xxxx SP=xxxx F=flags (as put_flags)
// for example
//          0 0100 31 00 FE  LXI SP,0FE00H   A=00 BC=0000 DE=0000 HL=0000 SP=0000 F=--------
constexpr std::size_t TRACE_LINE_MAX = 128;
std::size_t trace_line(const Cpu& cpu, char* out);

// Trace lines collected in large blocks, written to the console (so that
// they stay in order with the program's own output) or to a file.
class TraceWriter {
 public:
  explicit TraceWriter(HostConsole* con) : con_(con) {}
  explicit TraceWriter(std::FILE* fp) : fp_(fp) {}
  ~TraceWriter() { flush(); }
  void line(const Cpu& cpu);
  bool flush();                               // false when the file could not be written
  int write_error() const { return errno_; }  // the errno of the failed write, 0 for none

 private:
  HostConsole* con_ = nullptr;
  std::FILE* fp_ = nullptr;
  std::string buf_;
  bool failed_ = false;
  int errno_ = 0;
};

// "A=xx B=xx C=xx D=xx E=xx H=xx L=xx SP=xxxx PC=xxxx F=xx S=b Z=b K=b AC=b
// P=b V=b CY=b\n" (K and V on the 8085 only).
std::string registers_line(const Cpu& cpu);
// Memory from `from` to `to` inclusive, 16 bytes a line: "XXXX  " the
// address, the bytes in hex, and two blanks and the bytes as ASCII ('.' for
// others).
std::string dump_text(const Cpu& cpu, std::uint16_t from, std::uint16_t to);

}  // namespace morvik::sim
