// The MAC dialect (--mac), for CP/M sources written for MAC and its macro
// libraries. Each of its rules is a function here, called where the base
// rule is applied:
//   names        a name is read in upper case, a "$" inside it dropped
//                (mac_word), also in -D names and in macro bodies
//   labels       a colon ends the label, so the opcode may follow at once;
//                the first word is the operation, in any column, unless a
//                colon follows it or it is no operation; an instruction
//                mnemonic is no label; "*" in the first column makes the line
//                a comment, also in a macro body
//   listing      "$" lines of listing controls ($-MACRO, $*MACRO, $-PRINT)
//   macros       a directive that MAC lacks (INCL, LIST, PRINT) may name a
//                macro, called in its place
//   values       a register name is its number (A 7, B 0, ... M, SP, PSW 6);
//                an instruction mnemonic is its opcode; a string is low byte
//                first, and one longer than two is an "E"; a relation that
//                holds is 0FFFFH
//   forward      in pass 2 a forward reference has its value from pass 1
//   bodies       the label of the closing ENDM is the body's last line
//   files        a CPM_EOF byte ends the file it is in (SourceFile::cpm_text)
//   MACLIB       MACLIB NAME includes NAME.LIB, its name in any case, in the
//                folders of the INCL search (reader.cpp, open_include)
#include "morvik.h"

namespace morvik {

// A word as the MAC dialect reads it: in upper case, and without the "$"
// signs that only make it readable (SPI$CTL is SPICTL, 1111$0000B is
// 11110000B). A word that starts with "$" is left alone, so "$" is still the
// location counter.
[[gnu::noinline]] void mac_word(std::string& s) {
  if (s.empty() || s[0] == '$') return;
  std::size_t to = 0;
  for (char ch : s)
    if (ch != '$') s[to++] = static_cast<char>(upper(static_cast<unsigned char>(ch)));
  s.resize(to);
}

// A word of a macro body against a parameter or local name, which mac_word
// has read: the word is compared as if mac_word had read it too.
bool mac_same_name(std::string_view w, std::string_view name) {
  if (w.empty() || w[0] == '$') return w == name;
  std::size_t j = 0;
  for (char ch : w) {
    if (ch == '$') continue;
    if (j == name.size() || static_cast<char>(upper(static_cast<unsigned char>(ch))) != name[j])
      return false;
    j++;
  }
  return j == name.size();
}

// -D names, read once as a source reads names: in upper case, an inner "$"
// dropped. One that is then no name, or is an instruction mnemonic, ends the
// run where it stood, named as it was given.
void mac_defines(CommandLine& cl) {
  for (Define& d : cl.opts.defines) {
    std::string given = d.name;
    mac_word(d.name);
    if (valid_symbol_name(d.name) && !find_instruction(d.name, cl.opts.undocumented)) continue;
    cl.plan.insert(cl.plan.begin() + static_cast<std::ptrdiff_t>(d.at),
                   {Action::FATAL, given, FATAL_D_NAME});
    return;
  }
}

// The label field from its first character `c`; true when the word read is
// the operation's (then in token.sval, at cur.op_at). A "*" in the first
// column makes the line a comment, a "$" before "+", "-" or "*" a line of
// listing controls. The first word, in any column, is a label when a colon
// follows it (NEXT:MOV A,B) or when it is no operation (mac_is_operation),
// so labels and operations may start in any column; an instruction mnemonic
// is a value, no label.
[[gnu::noinline]] bool Assembler::mac_label(int c, std::size_t& at) {
  bool first_col = c != ' ' && c != '\n';
  if (first_col) {
    at = source->at - 1;
    if (mac_comment_line(c)) return false;
    if (c == '$' && source->at < source->line.size() &&
        std::string_view("+-*").find(source->line[source->at]) != std::string_view::npos) {
      mac_listing_control();
      return false;
    }
  } else {
    if (c == '\n') {
      pushc(c);
      return false;
    }
    trash();
    c = popc();
    if (!isalph(c)) {
      pushc(c);
      return false;
    }
    at = source->at - 1;
  }
  if (!isalph(c)) {
    error(DIAG_L_START, at);
    while (c != ' ' && c != '\n') c = popc();
    return false;
  }
  while (isalpnum(c) && c != ':') {
    label.push_back(static_cast<char>(c));
    c = popc();
  }
  if (c != ':') {
    pushc(c);
    mac_word(label);
    if (mac_is_operation(label, source->at - 1, first_col)) {
      token.sval.swap(label);
      label.clear();
      cur.op_at = at;
      cur.op_read = true;
      at = cur.stmt_start;
      return true;
    }
  } else {
    mac_word(label);
  }
  if (find_operator(label)) {
    error(DIAG_L_RESERVED, at, {label});
    label.clear();
  } else if (find_instruction(label, opts.undocumented)) {
    error(DIAG_L_MNEMONIC, at, {label});
    label.clear();
  }
  return false;
}

// A "*" as the first character of a line makes the line a comment.
bool Assembler::mac_comment_line(int c) {
  if (!opts.mac || c != '*') return false;
  comment();
  return true;
}

// A colon ends the label field (in the M80 dialect too).
bool Assembler::mac_label_colon(int c) const { return (opts.mac || opts.m80) && c == ':'; }

// Whether the first word of a statement, not followed by a colon, is its
// operation: an instruction, a directive, a word of the macro language or a
// macro, unless the next word is MACRO, EQU or SET, which define the name in
// front of them (PRINT MACRO defines a macro PRINT). In the first column a
// directive that MAC lacks is no operation either, since MAC reads such a
// word as a label (PRINT LXI D,MSG). `after` is where the word ends in the
// line.
[[gnu::cold]] bool Assembler::mac_is_operation(const std::string& w, std::size_t after,
                                               bool first_col) {
  const OPCODE* op = find_code(w, opts.undocumented);
  if (op && first_col && (op->attr & OP_NOT_MAC)) op = nullptr;
  if (!op && !find_mac_code(w) && !find_macro_word(w) && !macro.defined.count(w)) return false;
  std::string_view ln = source->line;
  std::size_t i = after;
  while (i < ln.size() && (ln[i] == ' ' || ln[i] == '\t')) i++;
  std::size_t from = i;
  while (i < ln.size() && isword(static_cast<unsigned char>(ln[i]))) i++;
  std::string next(ln.substr(from, i - from));
  for (const char* d : {"MACRO", "EQU", "SET"})
    if (ustrcmp(d, next.c_str()) == 0) return false;
  return true;
}

// In a body being recorded: whether the statement's first word, in the first
// column, is its operation rather than a label (ENDM at the line's start).
[[gnu::cold]] bool Assembler::mac_op_first() {
  std::string_view ln = cur.stmt_src->line;
  std::size_t i = cur.stmt_start;
  while (i < ln.size() && isword(static_cast<unsigned char>(ln[i])) && ln[i] != ':') i++;
  if (i < ln.size() && ln[i] == ':') return false;
  std::string w(ln.substr(cur.stmt_start, i - cur.stmt_start));
  mac_word(w);
  return mac_is_operation(w, i, true);
}

// A line of listing controls after its "$": each a "+", "-" or "*" and a
// word. MACRO sets how expansions are listed (+ all their lines, * those
// with object bytes or an error letter, - none), PRINT switches the listing
// on (+) and off (-); the other words are accepted and do nothing.
[[gnu::cold]] void Assembler::mac_listing_control() {
  for (;;) {
    trash();
    int c = popc();
    if (c == '\n') return;
    if (c != '+' && c != '-' && c != '*') continue;
    std::string w;
    pops(w);
    if (w == "MACRO")
      exp_listing = c == '+' ? EXP_ALL : c == '*' ? EXP_CODE : EXP_NONE;
    else if (w == "PRINT" && c != '*')
      liston = c == '+';
  }
}

// In a DB or DW list "$" is the address of the item being assembled, not of
// the statement (DB 28H,LBL-$-1 is a relative jump to LBL).
[[gnu::cold]] u16 Assembler::mac_item_dollar() const {
  return opts.mac ? static_cast<u16>(bytes) : 0;
}

// A register operand is read by its value, so PUSH A and POP A, whose A has
// the value of PSW in a pair's field, push and pop PSW.
[[gnu::cold]] bool Assembler::mac_psw_alias(const TOKEN& t) const {
  return opts.mac && (t.attr & REG_SINGLE) && !(t.attr & REG_PAIR) && t.valu == 0x38;
}

// A register operand that is no register name is an expression whose value
// is a register's number (B 0, C 1, D 2, E 3, H 4, L 5, M 6, A 7), as MAC
// reads operands by value: MOV A,R with R EQU 1 is MOV A,C. A pair is B 0,
// D 2, H 4, SP or PSW 6 (and A 7, for PUSH and POP). Returns the opcode
// bits of operand class `cls`; a value that names no register of the class
// is "R", and no bits.
[[gnu::cold]] u16 Assembler::mac_register_operand(u16 cls) {
  unlex();
  std::size_t at = cur.tok_at;
  u16 v = expr();
  bool single = cls == OPND_REG_DEST || cls == OPND_REG_SRC;
  bool ok = single                   ? v <= 7
            : cls == OPND_PAIR_BD    ? v == 0 || v == 2
            : cls == OPND_PAIR_STACK ? v <= 7 && (v % 2 == 0 || v == 7)
                                     : v <= 6 && v % 2 == 0;
  if (!ok) {
    if (errcode == ' ') error(DIAG_R_CLASS, at);
    return 0;
  }
  if (cls == OPND_REG_SRC) return v;
  if (single) return static_cast<u16>(v << 3);
  return static_cast<u16>((v >> 1) << 4);
}

// A source is complete without END.
[[gnu::cold]] bool Assembler::mac_end_optional() const { return opts.mac; }

// A directive that MAC lacks (INCL, LIST, PRINT) may name a macro, which is
// then called in its place.
[[gnu::cold]] bool Assembler::mac_may_name(const OPCODE* op) const {
  return opts.mac && (op->attr & OP_NOT_MAC);
}

// The directive `op` in the opcode field gives way to a macro of its name.
[[gnu::cold]] bool Assembler::mac_gives_way(const OPCODE* op) const {
  return mac_may_name(op) && macro.defined.count(token.sval);
}

// The label of the ENDM that closes a body, the text up to `label_end`, is
// kept as the body's last line.
void Assembler::mac_endm_label(std::size_t label_end) {
  MacroBody& b = *macro.def.body;
  b.text.append(cur.stmt_src->line.substr(cur.stmt_start, label_end - cur.stmt_start));
  b.text.push_back('\n');
  b.line.push_back(place(inputs.size() - 1).second);
  macro.def.lines++;
}

// An instruction mnemonic in an operand is a value: its opcode row.
const OPCODE* Assembler::mac_mnemonic(std::string_view w) const {
  return find_instruction(w, opts.undocumented);
}

// The directives that only the dialect knows (MACLIB).
const OPCODE* Assembler::mac_directive(std::string_view w) const {
  return opts.mac ? find_mac_code(w) : nullptr;
}

// A register's value: A 7, B 0, C 1, ... M 6; SP and PSW 6.
u16 mac_register(const TOKEN& t) { return t.valu >> 3; }

// A string's value: its first character in the low byte ('0b' is 6230H). A
// longer string has no value: "E", and 0.
u16 Assembler::mac_string(const std::string& s) {
  if (s.size() > 2) {
    exp_error(DIAG_E_LONG_STRING, cur.tok_at);
    return 0;
  }
  u16 v = 0;
  for (std::size_t i = s.size(); i-- > 0;)
    v = static_cast<u16>(v << 8 | static_cast<unsigned char>(s[i]));
  return v;
}

// The value of a relation that holds: 1, and 0FFFFH (all bits) with --mac
// and with --m80.
u16 Assembler::true_value() const { return opts.mac || opts.m80 ? 0xFFFF : 1; }

// In pass 2 a symbol whose pass-1 value is not yet confirmed is a forward
// reference; the MAC dialect takes the value as it is, so IF and SET can
// test a forward label.
bool Assembler::pending_is_forward() const { return !opts.mac; }

// MACLIB NAME: the file NAME.LIB, its name in any case.
void Assembler::do_maclib() {
  listhex = 0;
  do_label();
  trash();
  int c = popc();
  std::size_t at = c == '\n' ? cur.eol_at : source->at - 1;  // where the name starts
  std::string name;
  for (; c != ' ' && c != '\n'; c = popc()) name.push_back(static_cast<char>(c));
  if (name.empty()) {
    error(DIAG_S_MACLIB, at);
    return;
  }
  include(name + ".LIB", true, at, DIAG_V_MACLIB);
}

}  // namespace morvik
