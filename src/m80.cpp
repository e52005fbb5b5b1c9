// The M80 dialect (--m80), for CP/M sources written for M80 in its absolute
// .8080 mode. Each of its rules is a function here, called where the base
// rule is applied:
//   names        a name is read in upper case, every character kept
//                (m80_word), also in -D names and in macro bodies
//   labels       a label starts in the first column; a colon (or two) ends
//                it, so the opcode may follow at once; it may be spelled like
//                an instruction (DAA:)
//   words        its own words (m80tbl in keywords.cpp): DEFL is SET, DEFB,
//                DEFM, DEFS and DEFW are DB, DS and DW; .8080, ASEG, NAME,
//                SUBTTL are accepted; the words of relocatable code are
//                refused by name; IF1, IF2, IFE, IFF, IFT, IFDEF, IFNDEF,
//                IFB, IFNB, IFIDN and IFDIF; .PRINTX; .XLIST, .LIST, .LALL,
//                .SALL, .XALL;
//                INCLUDE NAME
//   values       a relation that holds is 0FFFFH, as with --mac (mac.cpp)
//   DS           DS n,fill reserves n bytes holding the fill byte
//   skipping     a branch not taken is not read: only the nesting of IF,
//                ELSE and ENDIF counts there (the MAC dialect's rule too)
//   files        a CPM_EOF byte ends the file it is in (SourceFile::cpm_text)
// Each function stays out of line, so that the base dialect's statement loop
// stays as the base rules alone make it.
#include "morvik.h"

namespace morvik {

// A word as the M80 dialect reads it: in upper case, every character kept.
[[gnu::noinline]] void m80_word(std::string& s) {
  for (char& ch : s) ch = static_cast<char>(upper(static_cast<unsigned char>(ch)));
}

// A word of a macro body against a parameter or local name, which m80_word
// has read.
[[gnu::cold]] bool m80_same_name(std::string_view w, std::string_view name) {
  return same_nocase(w, name);
}

// The label field from its first character `c`: a name in the first column,
// ended by a colon (initcrc:push psw) or a blank. Only registers and
// operators are refused, so a label may be spelled like an instruction.
[[gnu::noinline]] void Assembler::m80_label(int c, std::size_t& at) {
  if (c == ' ' || c == '\n') {
    pushc(c);
    return;
  }
  at = source->at - 1;
  if (!isalph(c)) {
    error(DIAG_L_START, at);
    while (c != ' ' && c != '\n') c = popc();
    return;
  }
  while (isalpnum(c) && c != ':') {
    label.push_back(static_cast<char>(c));
    c = popc();
  }
  if (c != ':')
    pushc(c);
  else if ((c = popc()) != ':')  // LABEL:: is public in M80, a label here
    pushc(c);
  m80_word(label);
  if (find_operator(label)) {
    error(DIAG_L_RESERVED, at, {label});
    label.clear();
  }
}

// The words that only the dialect knows.
[[gnu::cold]] const OPCODE* Assembler::m80_directive(std::string_view w) const {
  return opts.m80 ? find_m80_code(w) : nullptr;
}

// DS n,fill: the n bytes are object bytes holding `fill`, as the linker
// writes them; the fill, like a DB item, may refer forward. False when no
// fill follows: the base rule reserves the room.
[[gnu::cold]] bool Assembler::ds_fill(u16 n) {
  if ((lex()->attr & KIND_MASK) != KIND_COMMA) {
    unlex();
    return false;
  }
  u16 v = expr();
  if (v >= 0x0100 && v < 0xFF00) error(DIAG_V_BYTE, cur.expr_at, {{}, v}), v = 0;
  for (unsigned i = 0; i < n; i++) put_obj(v & 0xFF);
  return true;
}

// .8080, ASEG, NAME: they ask for what MORVIK does anyway, absolute 8080
// code; their operands are not read.
[[gnu::cold]] void Assembler::do_m80_accept() {
  listhex = 0;
  do_label();
  flush();
}

// .Z80, CSEG, DSEG, PUBLIC, EXTRN, ...: relocatable code or Z80 mnemonics,
// which MORVIK does not write.
[[gnu::cold]] void Assembler::do_relocating() { error(DIAG_O_RELOCATING, cur.op_at); }

// The conditionals of M80 beside IF: IF1 and IF2 hold in their pass, IFE
// (and IFF) when the value is 0, IFDEF and IFNDEF when the name is or is not
// defined by then in this pass, IFB and IFNB when the <argument> is or is not
// blank, IFIDN and IFDIF when <a>,<b> are or are not the same text. In a
// branch not taken only their nesting counts.
[[gnu::cold]] void Assembler::do_m80_if() {
  u16 d = opcod->valu;
  if (++ifsp == MAX_IF_DEPTH) fatal_error(FATAL_IF_STACK);
  if (off) {
    ifstack[ifsp] = 0;
    listhex = 0;
    flush();
    return;
  }
  bool holds = false;
  switch (d) {
    case DIR_IF1: holds = pass == 1; break;
    case DIR_IF2: holds = pass == 2; break;
    case DIR_IFB:
    case DIR_IFNB: {
      trash();
      int c = popc();
      bool blank = true;
      if (c == '<') {
        while ((c = popc()) != '>' && c != '\n')
          if (c != ' ') blank = false;
      } else {
        blank = c == '\n';
        pushc(c);
      }
      flush();
      holds = blank == (d == DIR_IFB);
      break;
    }
    case DIR_IFDEF:
    case DIR_IFNDEF: {
      std::string name;
      pops(name);
      const SYMBOL* sp = symbols.find_symbol(name);
      bool defined = sp && (pass == 1 || !(sp->attr & SYM_PENDING));
      holds = defined == (d == DIR_IFDEF);
      break;
    }
    case DIR_IFIDN:
    case DIR_IFDIF: {
      std::vector<std::string> args;
      macro_args(args, false);
      args.resize(2);
      holds = (args[0] == args[1]) == (d == DIR_IFIDN);
      break;
    }
    default: {  // IFE, IFF
      u16 v = expr();
      if (forwd) {
        forward_error();
        v = 0;  // counts as true, as in IF
      }
      holds = v == 0;
    }
  }
  ifstack[ifsp] = holds ? 1 : -1;
  off = !holds;
}

// .PRINTX /text/: the text between the first character and its next
// appearance, on the console in each pass that assembles it (IF1 and IF2
// pick one).
[[gnu::cold]] void Assembler::do_printx() {
  listhex = 0;
  trash();
  int delim = popc();
  std::string text;
  for (int c = popc(); delim != '\n' && c != delim && c != '\n'; c = popc())
    text.push_back(static_cast<char>(c));
  flush();
  console.say(text);
  console.say("\n");
}

// .XLIST and .LIST switch the listing off and on; .LALL lists expansions
// whole, .SALL not at all, .XALL their lines with object bytes.
[[gnu::cold]] void Assembler::do_m80_listing() {
  listhex = 0;
  switch (opcod->valu) {
    case DIR_XLIST: liston = 0; break;
    case DIR_DOT_LIST: liston = 1; break;
    case DIR_LALL: exp_listing = EXP_ALL; break;
    case DIR_SALL: exp_listing = EXP_NONE; break;
    default: exp_listing = EXP_CODE; break;  // .XALL
  }
}

// INCLUDE NAME: the file NAME, searched as INCL searches, by its name in any
// letter case (the exact spelling first), as CP/M names are; a name without
// an extension is NAME.MAC. Quotes around the name are dropped.
[[gnu::cold]] void Assembler::do_include() {
  listhex = 0;
  do_label();
  trash();
  int c = popc();
  std::size_t at = c == '\n' ? cur.eol_at : source->at - 1;
  std::string name;
  for (; c != ' ' && c != '\n'; c = popc())
    if (c != '\'' && c != '"') name.push_back(static_cast<char>(c));
  if (name.empty()) {
    error(DIAG_S_INCL, at);
    return;
  }
  if (name.find('.', name.rfind('/') == std::string::npos ? 0 : name.rfind('/')) ==
      std::string::npos)
    name += ".MAC";
  include(name, true, at, DIAG_V_INCLUDE);
}

// .COMMENT d: the text up to the next d, over as many lines as it takes, is
// a comment; the line that holds the closing d is a comment line too.
[[gnu::cold]] void Assembler::do_comment() {
  listhex = 0;
  trash();
  int d = popc();
  if (d == '\n') return;
  SourceFile& f = *source;
  if (std::string_view(f.line).substr(f.at).find(static_cast<char>(d)) == std::string_view::npos)
    m80_comment = d;
  comment();
}

// A line inside a .COMMENT block.
[[gnu::cold]] void Assembler::m80_comment_line() {
  SourceFile& f = *source;
  if (std::string_view(f.line).substr(f.at).find(static_cast<char>(m80_comment)) !=
      std::string_view::npos)
    m80_comment = 0;
  if (popc() != '\n') comment();
}

// In both dialects a quote doubled inside a string is one quote of its text
// ('Can''t'): true when the quote just read is followed by the same one,
// which is then read too.
[[gnu::cold]] bool Assembler::doubled_quote(int q) {
  int n = popc();
  if (n == q) return true;
  pushc(n);
  return false;
}

// In both dialects a branch not taken is not read: its IF operands are not
// evaluated and an unknown opcode there is no error.
[[gnu::cold]] bool Assembler::skip_unread() const { return opts.mac || opts.m80; }

}  // namespace morvik
