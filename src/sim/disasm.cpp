// The disassembler. An opcode byte's row comes from decode_opcode, the
// assembler's opcode table inverted at compile time, so the two cannot
// disagree; the operands are read by the one rule of each operand class,
// as the encoder writes them.
#include "sim/disasm.h"

#include <cstring>
#include <vector>

namespace morvik::sim {

namespace {
constexpr char kDigit[] = "0123456789ABCDEF";
constexpr const char* kReg[8] = {"B", "C", "D", "E", "H", "L", "M", "A"};
constexpr const char* kPair[4] = {"B", "D", "H", "SP"};
constexpr const char* kStackPair[4] = {"B", "D", "H", "PSW"};

std::size_t put(char* out, const char* s) {
  std::size_t n = std::strlen(s);
  std::memcpy(out, s, n);
  return n;
}
}  // namespace

std::size_t put_hex(char* out, unsigned v, int digits) {
  char* p = out;
  if (((v >> (4 * digits - 4)) & 15) > 9) *p++ = '0';
  for (int i = digits - 1; i >= 0; i--) *p++ = kDigit[(v >> (4 * i)) & 15];
  *p++ = 'H';
  return p - out;
}

Decoded decode(const std::uint8_t* code, bool undoc) {
  Decoded d;
  d.opcode = code[0];
  const OPCODE* op = decode_opcode(code[0]);
  if ((op->attr & OP_UNDOC) && !undoc) return d;
  d.op = op;
  d.length = op->attr & OP_LENGTH;
  if (d.length == 2) d.operand = code[1];
  if (d.length == 3) {
    d.operand = code[1] | code[2] << 8;
    d.target = (op->oname[0] == 'J' || op->oname[0] == 'C');  // JMP, Jcc, CALL, Ccc
  }
  return d;
}

Decoded decode_8080(const std::uint8_t* code) {
  std::uint8_t c[3] = {code[0], code[1], code[2]};
  switch (c[0]) {
    case 0x08:
    case 0x10:
    case 0x18:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: c[0] = 0x00; break;
    case 0xCB: c[0] = 0xC3; break;
    case 0xD9: c[0] = 0xC9; break;
    case 0xDD:
    case 0xED:
    case 0xFD: c[0] = 0xCD; break;
    default: break;
  }
  return decode(c, false);
}

std::size_t format(const Decoded& d, char* out, unsigned mnemonic_width,
                   std::size_t (*label)(void*, unsigned, char*), void* ctx) {
  std::uint8_t b = d.opcode;
  if (!d.op) {
    std::size_t n = put(out, "DB");
    out[n++] = ' ';
    return n + put_hex(out + n, b, 2);
  }
  std::size_t n = put(out, d.op->oname);
  bool first = true;
  for (unsigned a = (d.op->attr >> 2) & 0xF, classes = d.op->attr >> 2; a != 0;
       classes >>= 4, a = classes & 0xF) {
    if (a == OPND_OPT_B || a == OPND_OPT_D) break;  // nothing to write: the opcode says it
    if (first) {
      if (mnemonic_width == 0) {
        out[n++] = ' ';
      } else {
        do out[n++] = ' ';
        while (n < mnemonic_width);
      }
      first = false;
    } else {
      out[n++] = ',';
    }
    switch (a) {
      case OPND_REG_DEST: n += put(out + n, kReg[(b >> 3) & 7]); break;
      case OPND_REG_SRC: n += put(out + n, kReg[b & 7]); break;
      case OPND_PAIR_STACK: n += put(out + n, kStackPair[(b >> 4) & 3]); break;
      case OPND_PAIR: n += put(out + n, kPair[(b >> 4) & 3]); break;
      case OPND_PAIR_BD: n += put(out + n, kPair[(b >> 4) & 1]); break;
      case OPND_RST: out[n++] = static_cast<char>('0' + ((b >> 3) & 7)); break;
      case OPND_IMM8:
      case OPND_PORT: n += put_hex(out + n, d.operand, 2); break;
      case OPND_IMM16: {
        std::size_t l = d.target && label ? label(ctx, d.operand, out + n) : 0;
        n += l ? l : put_hex(out + n, d.operand, 4);
        break;
      }
      default: break;
    }
  }
  return n;
}

namespace {
struct Listing {
  const Image& img;
  std::vector<bool> labelled;  // an instruction or DB byte starts here and is a target
};

std::size_t label_of(void* ctx, unsigned target, char* out) {
  const Listing& l = *static_cast<const Listing*>(ctx);
  if (!l.labelled[target]) return 0;
  out[0] = 'L';
  for (int i = 0; i < 4; i++) out[1 + i] = kDigit[(target >> (12 - 4 * i)) & 15];
  return 5;
}

// An item of the disassembly: one instruction, or one byte that is none.
struct Item {
  unsigned at;
  Decoded d;
  bool alias = false;  // 8080: an 8085 opcode, written as DB of d's bytes
};

// The byte is the 8085's own: the 8080 runs it as an alias of another.
bool only_8085(std::uint8_t b) {
  const OPCODE* op = decode_opcode(b);
  return (op->attr & OP_UNDOC) || b == 0x20 || b == 0x30;  // RIM, SIM
}
}  // namespace

std::string disassemble_image(const Image& img, bool undoc, Model model) {
  // Decode each run of loaded bytes from its first byte on.
  std::vector<Item> items;
  std::vector<bool> target(0x10000), starts(0x10000);
  for (unsigned a = 0; a < 0x10000;) {
    if (!img.loaded[a]) {
      a++;
      continue;
    }
    unsigned end = a;
    while (end < 0x10000 && img.loaded[end]) end++;
    while (a < end) {
      std::uint8_t code[3] = {img.mem[a], 0, 0};
      for (unsigned i = 1; i < 3 && a + i < end; i++) code[i] = img.mem[a + i];
      bool alias = model == Model::i8080 && only_8085(code[0]);
      Decoded d = alias ? decode_8080(code) : decode(code, undoc);
      if (d.op && a + d.length > end) d = Decoded{}, alias = false;  // cut off by the end
      if (d.target) target[d.operand] = true;
      starts[a] = true;
      items.push_back({a, d, alias});
      a += d.op ? d.length : 1;
    }
  }
  Listing l{img, std::vector<bool>(0x10000)};
  for (unsigned a = 0; a < 0x10000; a++) l.labelled[a] = target[a] && starts[a];

  std::string s;
  s.reserve(items.size() * 40);
  char buf[64];
  unsigned next = 0x10000;  // the address the next item would have without an ORG
  for (std::size_t i = 0; i < items.size(); i++) {
    const Item& it = items[i];
    if (it.at != next) {
      std::size_t n = put(buf, "\tORG\t");
      n += put_hex(buf + n, it.at, 4);
      s.append(buf, n).append("\n");
    }
    if (l.labelled[it.at]) s.append(buf, label_of(&l, it.at, buf)).append(":");
    s += '\t';
    std::size_t count = 1;
    if (it.alias) {
      std::size_t n = put(buf, "DB\t");
      for (count = 0; count < it.d.length; count++) {
        if (count) buf[n++] = ',';
        n += put_hex(buf + n, img.mem[it.at + count], 2);
      }
      s.append(buf, n);
    } else if (it.d.op) {
      s.append(buf, format(it.d, buf, 8, label_of, &l));
      count = it.d.length;
    } else {
      // Bytes that are no instruction: one DB line of up to eight, broken at a label.
      std::size_t n = put(buf, "DB\t");
      n += put_hex(buf + n, img.mem[it.at], 2);
      s.append(buf, n);
      while (count < 8 && i + 1 < items.size() && !items[i + 1].d.op &&
             items[i + 1].at == it.at + count && !l.labelled[items[i + 1].at]) {
        s += ',';
        s.append(buf, put_hex(buf, img.mem[items[++i].at], 2));
        count++;
      }
    }
    // The address and the bytes, as a comment.
    std::size_t n = put(buf, "\t; ");
    for (int k = 3; k >= 0; k--) buf[n++] = kDigit[(it.at >> (4 * k)) & 15];
    for (std::size_t k = 0; k < count; k++) {
      std::uint8_t b = img.mem[(it.at + k) & 0xFFFF];
      buf[n++] = ' ', buf[n++] = kDigit[b >> 4], buf[n++] = kDigit[b & 15];
    }
    if (it.alias) {
      n += put(buf + n, "  8080: ");
      n += format(it.d, buf + n);
    }
    s.append(buf, n).append("\n");
    next = it.at + static_cast<unsigned>(count);
  }
  s += "\tEND";
  if (img.has_start) {
    s += '\t';
    std::size_t n = label_of(&l, img.start, buf);
    s.append(buf, n ? n : put_hex(buf, img.start, 4));
  }
  s += '\n';
  return s;
}

}  // namespace morvik::sim
