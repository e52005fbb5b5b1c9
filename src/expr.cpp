// The expression evaluator: operator precedence over unsigned 16-bit values.
//
// It is the recursive scheme "eval(pre): read an operand, then apply every
// binary operator whose precedence is below pre", run on an explicit stack of
// frames so that no nesting depth can exhaust the machine stack. A frame is
// one pending eval call: its limit `pre`, and what its caller does with the
// value it returns (apply a unary operator, or combine with a left operand).
// Lower precedence numbers bind tighter; an operator of equal precedence ends
// the level of its left neighbour, so binary operators associate to the left.
#include "morvik.h"

namespace morvik {

namespace {
enum : unsigned char { CONT_ROOT, CONT_UNARY, CONT_BINARY };

constexpr u16 OP_RPAREN = 41, OP_STAR = 42, OP_PLUS = 43, OP_MINUS = 45;

u16 apply_unary(u16 op, u16 u) {
  switch (op) {
    case 2: return u >> 8;                          // HIGH
    case 4: return u & 0x00FF;                      // LOW
    case 7: return u ^ 0xFFFF;                      // NOT
    case OP_MINUS: return static_cast<u16>(0 - u);  // unary -
    default: return u;                              // + ( ON OFF
  }
}
}  // namespace

u16 Assembler::expr() {
  // A pushed-back first token keeps the error it raised when it was read.
  cur.bad = cur.oldt ? cur.tokbad : 0;
  frames.clear();
  frames.push_back({PREC_START, 0, 0, CONT_ROOT, 0});
  u16 u = 0;
operand:
  for (;;) {
    TOKEN* t = lex();
    if (frames.size() == 1)
      cur.expr_at = cur.tok_at;  // where the expression starts, for its callers
    u = t->valu;
    u16 op = t->valu;
    u16 kind = t->attr & KIND_MASK;
    if (kind == KIND_VALUE) goto oper;
    if (kind == KIND_STRING) {
      if (opts.mac) u = mac_string(t->sval);
      goto oper;
    }
    if (kind == KIND_END || kind == KIND_COMMA) {
      unlex();
      exp_error(DIAG_E_MISSING, cur.tok_at);
      goto ret;
    }
    if (kind == KIND_REGISTER) {
      if (opts.mac) {  // a register is a value
        u = mac_register(*t);
        goto oper;
      }
      exp_error(DIAG_S_REGISTER, cur.tok_at);
      continue;
    }
    if (!(t->attr & OPER_UNARY)) {
      exp_error(DIAG_E_NOT_UNARY, cur.tok_at);
      continue;
    }
    if (op == OP_STAR) {  // location counter
      u = pc;
      goto oper;
    }
    u16 pre = (op == OP_PLUS || op == OP_MINUS) ? 0 : (t->attr & OPER_PREC_MASK);
    frames.push_back({pre, 0, op, CONT_UNARY, static_cast<std::uint32_t>(cur.tok_at)});
  }

oper:
  for (;;) {
    TOKEN* t = lex();
    u16 op = t->valu;
    u16 kind = t->attr & KIND_MASK;
    u16 pre = frames.back().pre;
    if (kind == KIND_END || kind == KIND_COMMA) {
      if (pre == PREC_PAREN) exp_error(DIAG_PAREN_OPEN, cur.tok_at);
      unlex();
      goto ret;
    }
    if (kind == KIND_VALUE || kind == KIND_STRING) {
      exp_error(DIAG_E_NO_OPERATOR, cur.tok_at);
      continue;
    }
    if (kind == KIND_REGISTER) {
      if (opts.mac)  // with --mac a register is a value
        exp_error(DIAG_E_NO_OPERATOR, cur.tok_at);
      else
        exp_error(DIAG_S_REGISTER, cur.tok_at);
      continue;
    }
    if (!(t->attr & OPER_BINARY)) {
      exp_error(DIAG_E_NOT_BINARY, cur.tok_at);
      continue;
    }
    u16 prec = t->attr & OPER_PREC_MASK;
    if (prec >= pre) {
      unlex();
      goto ret;
    }
    if (op == OP_RPAREN) {
      if (pre == PREC_PAREN) goto ret;  // the parenthesis closes
      exp_error(DIAG_PAREN_EXTRA, cur.tok_at);
      continue;
    }
    frames.push_back({prec, u, op, CONT_BINARY, static_cast<std::uint32_t>(cur.tok_at)});
    goto operand;
  }

ret:
  for (;;) {
    Frame f = frames.back();
    frames.pop_back();
    if (f.cont == CONT_ROOT) return cur.bad ? 0 : u;
    if (f.cont == CONT_UNARY) {
      u = apply_unary(f.op, u);
      goto oper;
    }
    u16 v = u;
    u = f.left;
    switch (f.op) {
      case OP_STAR: u = static_cast<u16>(unsigned{u} * v); break;
      case 47:  // /
      case 5:   // MOD
        if (v == 0) {
          exp_error(DIAG_E_DIV_ZERO, f.at);
          u = 0;
        } else {
          u = f.op == 47 ? u / v : u % v;
        }
        break;
      case 10:  // SHL
      case 9:   // SHR
        if (v > 15)
          exp_error(DIAG_E_SHIFT, f.at, {{}, v});
        else
          u = f.op == 10 ? static_cast<u16>(u << v) : u >> v;
        break;
      case OP_PLUS: u = static_cast<u16>(u + v); break;
      case OP_MINUS: u = static_cast<u16>(u - v); break;
      case 61: u = u == v ? true_value() : 0; break;  // = EQ
      case 6: u = u != v ? true_value() : 0; break;   // <> >< NE
      case 60: u = u < v ? true_value() : 0; break;   // < LT
      case 62: u = u > v ? true_value() : 0; break;   // > GT
      case 3: u = u <= v ? true_value() : 0; break;   // <= =< LE
      case 1: u = u >= v ? true_value() : 0; break;   // >= => GE
      case 0: u = u & v; break;                       // AND
      case 8: u = u | v; break;                       // OR
      case 11: u = u ^ v; break;                      // XOR
      default: break;
    }
    goto oper;
  }
}

}  // namespace morvik
