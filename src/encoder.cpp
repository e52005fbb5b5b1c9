// The instruction encoder. Everything comes from the opcode row: the length,
// the base opcode, and up to two operand classes, each read and merged by the
// one rule of its class. No instruction has code of its own.
#include "morvik.h"

namespace morvik {

namespace {
// Register class bit that each register operand class accepts (classes 1-5).
constexpr u16 reg_class_bit[6] = {0,        REG_SINGLE,    REG_SINGLE, REG_STACK_PAIR,
                                  REG_PAIR, REG_INDEX_PAIR};
constexpr u16 HLT_OPCODE = 0x76;
}  // namespace

void Assembler::normal_op() {
  do_label();
  u16 a = opcod->attr & (OP_OPERANDS | OP_LENGTH);
  bytes = a & OP_LENGTH;
  if (pass == 1) return;  // pass 1 only measures
  obj[0] = opcod->valu;
  obj[1] = obj[2] = 0;

  while (u16 cls = (a >> 2) & 0xF) {
    TOKEN* t = lex();
    if (cls >= OPND_OPT_B) {  // an optional operand that can only repeat what the opcode says
      u16 want = cls == OPND_OPT_B ? 0x00 : 0x10;
      if ((t->attr & KIND_MASK) == KIND_END)
        unlex();
      else if ((t->attr & KIND_MASK) != KIND_REGISTER)
        error(DIAG_S_NOT_REGISTER, cur.tok_at);
      else if (!(t->attr & REG_PAIR) || t->valu != want)
        error(DIAG_R_CLASS, cur.tok_at);
    } else if (cls <= OPND_PAIR_BD) {
      if ((t->attr & KIND_MASK) == KIND_END)
        error(DIAG_S_NO_REGISTER, cur.tok_at);
      else if ((t->attr & KIND_MASK) != KIND_REGISTER && opts.mac)
        obj[0] |= mac_register_operand(cls);  // MOV A,R with R EQU 1
      else if ((t->attr & KIND_MASK) != KIND_REGISTER)
        error(DIAG_S_NOT_REGISTER, cur.tok_at);
      else if (cls == OPND_PAIR_STACK && mac_psw_alias(*t))
        obj[0] |= 0x30;  // PUSH A, POP A
      else if (!(t->attr & reg_class_bit[cls]))
        error(DIAG_R_CLASS, cur.tok_at);
      else
        obj[0] |= cls == OPND_REG_SRC ? t->valu >> 3 : t->valu;
    } else {
      unlex();
      u16 v = expr();
      switch (cls) {
        case OPND_IMM8:  // a byte, or -256..-1
          if (v >= 0x0100 && v < 0xFF00) error(DIAG_V_BYTE, cur.expr_at, {{}, v}), v = 0;
          obj[1] = v & 0xFF;
          break;
        case OPND_IMM16:
          obj[1] = v & 0xFF;
          obj[2] = v >> 8;
          break;
        case OPND_RST:
          if (v > 7) error(DIAG_V_RST, cur.expr_at, {{}, v}), v = 0;
          obj[0] |= v << 3;
          break;
        case OPND_PORT:
          if (v > 0xFF) error(DIAG_V_PORT, cur.expr_at, {{}, v}), v = 0;
          obj[1] = v;
          break;
        default: break;
      }
    }
    a >>= 4;
    if ((a >> 2) & 0xF) {
      u16 kind = lex()->attr & KIND_MASK;
      if (kind != KIND_COMMA) {
        error(kind == KIND_END ? DIAG_S_NO_SECOND : DIAG_S_NO_COMMA, cur.tok_at);
        return;
      }
    }
    if (obj[0] == HLT_OPCODE) error(DIAG_R_MOV_MM, cur.tok_at);
  }
}

}  // namespace morvik
