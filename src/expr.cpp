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

u16 apply_unary(u16 op, u16 u) {
  switch (op) {
    case OPR_HIGH: return u >> 8;
    case OPR_LOW: return u & 0x00FF;
    case OPR_NOT: return u ^ 0xFFFF;
    case OPR_MINUS: return static_cast<u16>(0 - u);
    default: return u;  // + ( ON OFF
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
    if (op == OPR_STAR) {  // location counter
      u = pc;
      goto oper;
    }
    u16 pre = (op == OPR_PLUS || op == OPR_MINUS) ? 0 : (t->attr & OPER_PREC_MASK);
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
    if (op == OPR_RPAREN) {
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
      case OPR_STAR: u = static_cast<u16>(unsigned{u} * v); break;
      case OPR_SLASH:
      case OPR_MOD:
        if (v == 0) {
          exp_error(DIAG_E_DIV_ZERO, f.at);
          u = 0;
        } else {
          u = f.op == OPR_SLASH ? u / v : u % v;
        }
        break;
      case OPR_SHL:
      case OPR_SHR:
        if (v > 15)
          exp_error(DIAG_E_SHIFT, f.at, {{}, v});
        else
          u = f.op == OPR_SHL ? static_cast<u16>(u << v) : u >> v;
        break;
      case OPR_PLUS: u = static_cast<u16>(u + v); break;
      case OPR_MINUS: u = static_cast<u16>(u - v); break;
      case OPR_EQ: u = u == v ? true_value() : 0; break;
      case OPR_NE: u = u != v ? true_value() : 0; break;
      case OPR_LT: u = u < v ? true_value() : 0; break;
      case OPR_GT: u = u > v ? true_value() : 0; break;
      case OPR_LE: u = u <= v ? true_value() : 0; break;
      case OPR_GE: u = u >= v ? true_value() : 0; break;
      case OPR_AND: u = u & v; break;
      case OPR_OR: u = u | v; break;
      case OPR_XOR: u = u ^ v; break;
      default: break;
    }
    goto oper;
  }
}

}  // namespace morvik
