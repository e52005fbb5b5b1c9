// The lexical analyser: splits the operand field into tokens on demand.
// Words are "$", operator words and registers, or symbols; numbers carry their
// radix in a suffix letter; strings keep their text and take the value of
// their first one or two characters.
#include <array>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
// Operator characters: attr and valu of the token each one makes.
struct CharOp {
  u16 attr;
  u16 valu;
};
constexpr CharOp char_op(int c) {
  switch (c) {
    case '(': return {0x4902, OPR_LPAREN};          // unary, PREC_PAREN
    case ')': return {0x8802, OPR_RPAREN};          // binary 8: closes a parenthesis
    case '*': return {0xC102, OPR_STAR};            // binary and unary 1
    case '+': return {0xC202, OPR_PLUS};            // binary and unary 2
    case '-': return {0xC202, OPR_MINUS};           // binary and unary 2
    case '/': return {0x8102, OPR_SLASH};           // binary 1
    default: return {0x8302, static_cast<u16>(c)};  // < = >: binary 3, OPR_LT OPR_EQ OPR_GT
  }
}

// Code of a relational pair, or 0 when `a` and `b` form none.
constexpr u16 rel_pair(int a, int b) {
  if ((a == '<' && b == '=') || (a == '=' && b == '<')) return OPR_LE;
  if ((a == '<' && b == '>') || (a == '>' && b == '<')) return OPR_NE;
  if ((a == '>' && b == '=') || (a == '=' && b == '>')) return OPR_GE;
  return 0;
}
}  // namespace

void Assembler::exp_error(Diag d, std::size_t at, const DiagArgs& a) {
  cur.bad = 1;
  forwd = 1;
  error(d, at, a);
}

namespace {
// Word characters that the reader hands over unchanged ("!" ends a statement).
constexpr auto plain_word = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = isalpnum(c) && c != '!';
  return t;
}();
// Bytes that the reader passes over inside a word, which goes on after them.
constexpr auto passed_over = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = (c < ' ' || c > '~') && c != '\t' && c != '\n';
  return t;
}();
}  // namespace

// Skips blanks and reads the longest run of word characters into `s`.
void Assembler::pops(std::string& s) {
  trash();
  int c = popc();
  if (isalpnum(c) && !cur.eol) {
    word_from(c, s);
  } else {
    s.clear();
    pushc(c);
  }
}

// The word whose first character `c` popc has just returned, when it lies
// whole in the line as one run of plain word bytes: it is read, and the view
// returned; otherwise nothing is read and the view is empty.
std::string_view Assembler::word_in_line(int c) {
  SourceFile& f = *source;
  std::string_view ln = f.line;
  if (f.at == 0 || static_cast<unsigned char>(ln[f.at - 1]) != c) return {};
  std::size_t from = f.at - 1, to = f.at;
  while (to < ln.size() && plain_word[static_cast<unsigned char>(ln[to])]) to++;
  if (to < ln.size() && passed_over[static_cast<unsigned char>(ln[to])]) return {};
  f.at = to;
  return ln.substr(from, to - from);
}

// Bytes that trash passes over outside a string: blanks, tabs and bytes
// outside blank to tilde, but not the line's end.
constexpr auto passed_blank = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = (c <= ' ' || c > '~') && c != '\n';
  return t;
}();

// With nothing pushed back, no string open and the statement not ended, in
// the base dialect: the blanks before the next token are passed over, as
// trash does, and when the token is a word or a number that lies whole in
// the line as one run of plain word bytes, it is read too and its text
// returned. Otherwise the view is empty and the token is left for popc.
std::string_view Assembler::next_word() {
  SourceFile& f = *source;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(f.line.data());
  std::size_t i = f.at, n = f.line.size();
  while (i < n && passed_blank[p[i]]) i++;
  f.at = i;
  if (i == n || !plain_word[p[i]]) return {};
  std::size_t to = i + 1;
  while (to < n && plain_word[p[to]]) to++;
  if (to < n && passed_over[p[to]]) return {};
  f.at = to;
  return std::string_view(f.line.data() + i, to - i);
}

// Reads into `s` the word whose first character `c` popc has just returned.
// A word that lies whole in the line is copied at once; the byte after it is
// left for the next popc. One broken by bytes the reader passes over is read
// character by character. The MAC dialect then reads it its way.
void Assembler::word_from(int c, std::string& s) {
  if (std::string_view w = word_in_line(c); !w.empty()) {
    s.clear();
    s.append(w.data(), w.size());
  } else {
    s.assign(1, static_cast<char>(c));
    while (isalpnum(c = popc())) s.push_back(static_cast<char>(c));
    pushc(c);
  }
  if (opts.mac)
    mac_word(s);
  else if (opts.m80)
    m80_word(s);
}

// The word whose first character `c` popc has just returned, as the token's
// text: where it lies whole in the line and the base dialect reads it, a
// view there; otherwise read into token.sval.
std::string_view Assembler::read_word(int c) {
  std::string_view w = opts.mac || opts.m80 ? std::string_view() : word_in_line(c);
  if (w.empty()) {
    word_from(c, token.sval);
    w = token.sval;
  }
  token.text = w;
  return w;
}

// Converts token.text in radix `base`; a character that is no digit of the
// radix raises "D" and ends the number with the step it made.
void Assembler::make_number(int base) {
  token.attr = KIND_VALUE;
  u16 v = 0;
  std::string_view digits = token.text;
  for (std::size_t i = 0; i < digits.size(); i++) {
    int c = static_cast<unsigned char>(digits[i]);
    int d = isnum(c) ? c - '0' : upper(c) - 55;
    v = static_cast<u16>(v * base + d);
    if (!ishex(c) || d >= base) {
      token.valu = v;
      std::size_t at = cur.tok_at;
      if (want_diag()) {  // the i-th word byte of the number; the reader skips control bytes
        std::string_view ln = cur.stmt_src->line;
        for (std::size_t n = 0; at < ln.size(); at++) {
          unsigned char b = static_cast<unsigned char>(ln[at]);
          if (b < ' ' || b > '~') continue;
          if (n++ == i) break;
        }
      }
      exp_error(DIAG_D_DIGIT, at, {want_diag() ? token_at(cur.tok_at) : std::string_view()});
      return;
    }
  }
  token.valu = v;
}

TOKEN* Assembler::read_token() {
  int saved_bad = cur.bad;
  cur.bad = 0;
  std::string_view w;
  int c;
  bool in_line = !cur.oldc && !cur.eol && !cur.quote && !opts.mac && !opts.m80;
  if (in_line && !(w = next_word()).empty()) {
    c = static_cast<unsigned char>(w[0]);
    cur.tok_at = source->at - w.size();
    token.text = w;
  } else {
    if (!in_line) trash();  // else next_word has passed the blanks over
    c = popc();
    cur.tok_at = c == '\n' ? cur.eol_at : source->at - 1;
    token.text = {};
    if (isalpnum(c)) w = read_word(c);
  }
  if (isalph(c)) {
    if (w.size() == 1 && w[0] == '$') {  // the location counter
      token.attr = KIND_VALUE;
      token.valu = static_cast<u16>(pc + dollar_off);
    } else if (const OPCODE* op = find_operator(w)) {
      token.attr = op->attr;
      token.valu = op->valu;
    } else if (macro.nul_ok && same_nocase(w, "NUL")) {
      // NUL tests the rest of the operand: true when nothing is left.
      trash();
      int n = popc();
      token.attr = KIND_VALUE;
      token.valu = n == '\n' ? 0xFFFF : 0;
      while (n != '\n') n = popc();
    } else if (const OPCODE* in = opts.mac ? mac_mnemonic(w) : nullptr) {
      token.attr = KIND_VALUE;  // MVI A,JMP: the opcode with its operand fields 0
      token.valu = in->valu;
    } else {
      token.attr = KIND_VALUE;
      token.valu = 0;
      if (const SYMBOL* sp = symbols.find_symbol(w)) {
        token.valu = sp->valu;
        // In pass 2 the value found in pass 1 is not yet confirmed.
        if (pass == 2 && (sp->attr & SYM_PENDING) && pending_is_forward()) {
          if (!forwd) fwd_sym = sp->sname, fwd_at = cur.tok_at;
          forwd = 1;
        }
      } else {
        exp_error(DIAG_U_UNDEFINED, cur.tok_at, {w});
      }
    }
  } else if (isnum(c)) {
    int base = radix_suffix(static_cast<unsigned char>(w.back()));
    if (base)
      w.remove_suffix(1);
    else
      base = 10;
    token.text = w;
    make_number(base);
  } else if (c == '\n') {
    token.attr = KIND_END;
  } else if (c == ',') {
    token.attr = KIND_COMMA;
  } else if (c == '\'' || c == '"') {  // the reader keeps the quote open up to its match
    token.attr = KIND_STRING;
    token.sval.clear();
    for (;;) {
      token.sval.append(string_run(c));
      int ch = popc();
      if (ch == c && !((opts.mac || opts.m80) && doubled_quote(c))) break;
      if (ch == '\n') {
        exp_error(DIAG_QUOTE_OPEN, cur.tok_at);
        break;
      }
      token.sval.push_back(static_cast<char>(ch));
    }
    const std::string& s = token.sval;
    token.text = s;
    token.valu = s.empty()       ? 0
                 : s.size() == 1 ? static_cast<unsigned char>(s[0])
                                 : static_cast<u16>(static_cast<unsigned char>(s[0]) * 256 +
                                                    static_cast<unsigned char>(s[1]));
  } else {
    CharOp op = char_op(c);
    token.attr = op.attr;
    token.valu = op.valu;
    if (c == '<' || c == '=' || c == '>') {
      int n = popc();
      if (u16 pair = rel_pair(c, n))
        token.valu = pair;
      else
        pushc(n);
    }
  }
  cur.tokbad = cur.bad;
  cur.bad |= saved_bad;
  return &token;
}

}  // namespace morvik
