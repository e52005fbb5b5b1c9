// The machine's reports. A trace line is built in a fixed buffer with
// table-driven hex digits and no allocation, so that tracing stays cheap
// beside the instruction it reports.
#include "sim/trace.h"

#include <cerrno>
#include <cstring>

#include "sim/disasm.h"

namespace morvik::sim {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

char* hex2(char* p, unsigned v) {
  p[0] = kHex[(v >> 4) & 15], p[1] = kHex[v & 15];
  return p + 2;
}
// Chains two hex2 calls, high byte first. hex2 masks its argument to eight bits, so 0x1234 gives
// "12", then "34".
char* hex4(char* p, unsigned v) { return hex2(hex2(p, v >> 8), v); }
char* text(char* p, const char* s) {
  std::size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}
}  // namespace

void put_flags(char* out, Model model, std::uint8_t f) {
  // Position 0 stands for bit 7, and a '.' wins whatever the bit holds: 0x41 gives "-Z-----C" on
  // the 8085 and "-Z.-.-.C" on the 8080. No NUL is written.
  const char* names = model == Model::i8085 ? "SZKA.PVC" : "SZ.A.P.C";
  for (int i = 0; i < 8; i++) {
    char n = names[i];
    out[i] = n == '.' ? '.' : (f >> (7 - i)) & 1 ? n : '-';
  }
}

std::size_t trace_line(const Cpu& cpu, char* out) {
  const Registers& r = cpu.regs;
  char* p = out;
  // T-states, right-aligned in at least 10 columns.
  char digits[24];
  // Digits come out lowest first and are copied back in reverse. The do loop gives zero its one
  // digit, and a 64-bit count needs at most 20.
  int n = 0;
  std::uint64_t t = cpu.cycles;
  do digits[n++] = static_cast<char>('0' + t % 10), t /= 10;
  while (t);
  for (int i = n; i < 10; i++) *p++ = ' ';
  while (n) *p++ = digits[--n];
  *p++ = ' ';
  p = hex4(p, r.PC);
  *p++ = ' ';
  // All three bytes are fetched before the length is known, so the addresses must wrap: PC=FFFF
  // reads FFFF, 0000 and 0001.
  std::uint8_t code[3] = {cpu.mem[r.PC], cpu.mem[(r.PC + 1) & 0xFFFF],
                          cpu.mem[(r.PC + 2) & 0xFFFF]};
  Decoded d = cpu.model() == Model::i8085 ? decode(code, true) : decode_8080(code);
  unsigned len = d.op ? d.length : 1;
  for (unsigned i = 0; i < 3; i++) {
    if (i < len)
      p = hex2(p, code[i]);
    else
      *p++ = ' ', *p++ = ' ';
    *p++ = ' ';
  }
  *p++ = ' ';
  char* dis = p;
  p += format(d, p);
  while (p < dis + 15) *p++ = ' ';
  p = text(p, " A=");
  p = hex2(p, r.A);
  p = text(p, " BC=");
  p = hex4(p, r.bc());
  p = text(p, " DE=");
  p = hex4(p, r.de());
  p = text(p, " HL=");
  p = hex4(p, r.hl());
  p = text(p, " SP=");
  p = hex4(p, r.SP);
  p = text(p, " F=");
  put_flags(p, cpu.model(), r.F);
  p += 8;
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

void TraceWriter::line(const Cpu& cpu) {
  char b[TRACE_LINE_MAX];
  std::size_t n = trace_line(cpu, b);
  if (con_) {
    con_->put(std::string_view(b, n));
    return;
  }
  buf_.append(b, n);
  if (buf_.size() >= (1 << 16)) flush();
}

// A failure sticks: later calls write nothing but still empty the buffer, so a long trace cannot
// grow it without bound. The first error number is kept, with EIO if errno is zero. With a console
// there is no file, and the result is true.
bool TraceWriter::flush() {
  if (fp_ && !buf_.empty() && !failed_)
    failed_ = std::fwrite(buf_.data(), 1, buf_.size(), fp_) != buf_.size();
  buf_.clear();
  if (fp_ && !failed_) failed_ = std::fflush(fp_) != 0;
  if (failed_ && !errno_) errno_ = errno ? errno : EIO;
  return !failed_;
}

std::string registers_line(const Cpu& cpu) {
  const Registers& r = cpu.regs;
  char b[160], *p = b;
  const struct {
    const char* name;
    std::uint8_t v;
  } bytes[] = {{"A=", r.A},  {" B=", r.B}, {" C=", r.C}, {" D=", r.D},
               {" E=", r.E}, {" H=", r.H}, {" L=", r.L}};
  for (const auto& x : bytes) p = hex2(text(p, x.name), x.v);
  p = hex4(text(p, " SP="), r.SP);
  p = hex4(text(p, " PC="), r.PC);
  p = hex2(text(p, " F="), r.F);
  bool i85 = cpu.model() == Model::i8085;
  const struct {
    const char* name;
    std::uint8_t bit;
    bool both;
  } flags[] = {{" S=", FLAG_S, true},   {" Z=", FLAG_Z, true}, {" K=", FLAG_K, false},
               {" AC=", FLAG_AC, true}, {" P=", FLAG_P, true}, {" V=", FLAG_V, false},
               {" CY=", FLAG_CY, true}};
  for (const auto& f : flags)
    if (f.both || i85) p = text(p, f.name), *p++ = r.F & f.bit ? '1' : '0';
  *p++ = '\n';
  return std::string(b, p);
}

std::string dump_text(const Cpu& cpu, std::uint16_t from, std::uint16_t to) {
  std::string s;
  // Wider than 16 bits so that the loop ends at the top of memory: for FFF8 to FFFF, `a` becomes
  // 0x10008 after one line, where a 16-bit value would wrap and never pass `end`.
  unsigned a = from, end = to;
  if (end < a) end = a;  // a reversed range dumps one byte
  while (a <= end) {
    // A full line takes 72 bytes: 4 of address, 1 blank, 48 of hex, 2 blanks, 16 of ASCII and the
    // newline.
    char b[80], *p = hex4(b, a);
    *p++ = ' ';
    char ascii[17];
    unsigned n = 0;
    for (; n < 16 && a + n <= end; n++) {
      std::uint8_t v = cpu.mem[(a + n) & 0xFFFF];
      *p++ = ' ';
      p = hex2(p, v);
      ascii[n] = v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '.';
    }
    // Three blanks for each missing byte keep the ASCII column in place on a short last line.
    for (unsigned i = n; i < 16; i++) p = text(p, "   ");
    p = text(p, "  ");
    std::memcpy(p, ascii, n);
    p += n;
    *p++ = '\n';
    s.append(b, p);
    a += 16;
  }
  return s;
}

}  // namespace morvik::sim
