// The macro language: MACRO ... ENDM definitions, REPT, IRP and IRPC blocks,
// LOCAL names, EXITM, and the calls of defined macros.
//
// A body is recorded once, as text, statement by statement (";;" comments
// dropped), and the places where its parameters and local names stand are
// found when its ENDM is read. An expansion copies the text in one pass,
// putting each argument in its place, and is pushed as one more input of the
// reader, so the lexer, the statement assembler and the listing read its
// lines like any others. A block that repeats reads its text again, or
// builds it anew when its items or local names change.
#include <cstdio>

#include "morvik.h"

namespace morvik {

namespace {
// How a dialect reads names: as written, in upper case (--m80), or in upper
// case without inner "$" (--mac).
enum NameRule : unsigned char { NAMES_EXACT, NAMES_UPPER, NAMES_MAC };

// A character of a name, as the lexer reads names, except that `&` ends one;
// in the dialects a colon ends one too, as it ends a label (NEXT:MOV).
bool subst_char(int c, NameRule r) {
  return isalpnum(c) && c != '&' && !(r != NAMES_EXACT && c == ':');
}

// A word of a body against a parameter or local name, as the dialect reads names.
bool same_name(std::string_view w, std::string_view name, NameRule r) {
  switch (r) {
    case NAMES_MAC: return mac_same_name(w, name);
    case NAMES_UPPER: return m80_same_name(w, name);
    default: return w == name;
  }
}

// Where the parameters and local names stand in a body. Outside quotes every
// name equal to one of them (or to one of them after a "%", or before a
// label's colon) is replaced; inside quotes only one with an `&`
// right before or after it. An `&` next to a replaced name goes with it.
// Numbers and `;` comments are left alone.
void find_cuts(MacroBody& b, NameRule rule) {
  const std::string& t = b.text;
  std::size_t n = t.size(), i = 0, last = 0;  // last: the end of the previous cut
  int q = 0;
  // The index of the name that `w` is, or names.size().
  auto index_of = [&](std::string_view w) {
    std::size_t k = 0;
    while (k < b.names.size() && !same_name(w, b.names[k], rule)) k++;
    return k;
  };
  while (i < n) {
    int c = static_cast<unsigned char>(t[i]);
    if (!subst_char(c, rule)) {
      if (c == '\n')
        q = 0;
      else if (q && c == q)
        q = 0;
      else if (!q && (c == '\'' || c == '"'))
        q = c;
      else if (!q && c == ';')
        while (i + 1 < n && t[i + 1] != '\n') i++;
      i++;
      continue;
    }
    std::size_t s = i;
    while (i < n && subst_char(static_cast<unsigned char>(t[i]), rule)) i++;
    if (isnum(t[s])) continue;
    std::string_view w(t.data() + s, i - s);
    std::size_t k = index_of(w);
    if (k == b.names.size() && w.size() > 1 && w.back() == ':') {  // a label's colon
      w.remove_suffix(1);
      k = index_of(w);
      if (k < b.names.size()) i--;
    }
    if (k == b.names.size() && w.size() > 1 && w[0] == '%') {  // "%N": the value of N
      w.remove_prefix(1);
      k = index_of(w);
      if (k < b.names.size()) s++;
    }
    if (k == b.names.size()) continue;
    bool before = s > last && t[s - 1] == '&';
    bool after = i < n && t[i] == '&';
    if (q && !before && !after) continue;
    std::size_t from = before ? s - 1 : s, to = after ? i + 1 : i;
    b.cuts.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to),
                      static_cast<std::uint32_t>(k)});
    last = i = to;
  }
}

// Splits the arguments of a call (or the items of an IRP list). `next()`
// gives the characters up to '\n'. Arguments are separated by commas outside
// quotes and angle brackets; blanks around one are dropped; a pair of angle
// brackets groups text and is dropped; quotes stay. An argument that starts
// with "%" goes to `percent`, which fills it and returns ',' or '\n'. Returns
// false when a bracket is left open.
template <class Next, class Percent>
bool split_args(Next next, std::vector<std::string>& out, Percent percent) {
  out.clear();
  bool closed = true;
  int c;
  while ((c = next()) == ' ') {
  }
  if (c == '\n') return true;
  for (;;) {
    std::string& a = out.emplace_back();
    if (c == '%' && percent(a, c)) {
      // c is the comma or the end after the expression
    } else {
      std::size_t keep = 0;
      int q = 0, depth = 0;
      while (c != '\n' && (q || depth || c != ',')) {
        if (q) {
          if (c == q) q = 0;
          a.push_back(static_cast<char>(c));
          keep = a.size();
        } else if (c == '\'' || c == '"') {
          q = c;
          a.push_back(static_cast<char>(c));
          keep = a.size();
        } else if (c == '<') {
          if (depth++) a.push_back('<');
          keep = a.size();
        } else if (c == '>' && depth) {
          if (--depth) a.push_back('>');
          keep = a.size();
        } else {
          a.push_back(static_cast<char>(c));
          if (c != ' ') keep = a.size();
        }
        c = next();
      }
      if (depth) closed = false;
      a.resize(keep);
    }
    if (c == '\n') break;
    while ((c = next()) == ' ') {
    }
  }
  return closed;
}

void split_list(std::string_view s, std::vector<std::string>& out) {
  std::size_t i = 0;
  split_args([&] { return i < s.size() ? static_cast<unsigned char>(s[i++]) : '\n'; }, out,
             [](std::string&, int&) { return false; });
}

bool is_block(u16 w) { return w == MW_MACRO || w == MW_REPT || w == MW_IRP || w == MW_IRPC; }
}  // namespace

// The arguments of the statement, read to its end. With `percent`, "%expr"
// gives the expression's value as a decimal number (0 and "P" when it refers
// forward, so that both passes expand the same text).
void Assembler::macro_args(std::vector<std::string>& out, bool percent) {
  bool closed = split_args([this] { return popc(); }, out,
                           [&](std::string& a, int& c) {
                             if (!percent) return false;
                             u16 v = expr();
                             if (forwd) {
                               error(DIAG_P_PERCENT, fwd_at, {fwd_sym});
                               v = 0;
                             }
                             a = std::to_string(v);
                             c = (lex()->attr & KIND_MASK) == KIND_COMMA ? ',' : '\n';
                             if (c == '\n') flush();
                             return true;
                           });
  if (!closed) error(DIAG_S_BRACKET, cur.eol_at);
}

// A parameter or local name: any name, register names included, since it
// stands for text.
bool Assembler::param_name(std::string& name) {
  trash();
  int c = popc();
  std::size_t at = c == '\n' ? cur.eol_at : source->at - 1;
  pushc(c);
  pops(name);
  if (name.empty() || !isalph(static_cast<unsigned char>(name[0]))) {
    error(DIAG_S_PARAM, at);
    return false;
  }
  return true;
}

void Assembler::begin_definition(u16 word, std::string name) {
  macro.def = MacroState::Definition{};
  macro.def.word = word;
  macro.def.name = std::move(name);
  macro.def.body = std::make_shared<MacroBody>();
  macro.def.body->file = place(inputs.size() - 1).first;
  macro.def_depth = 1;
  macro.def_input = inputs.size();
}

// A statement met while a body is being read: kept as a line of it, apart
// from the ENDM that closes the definition. Nested blocks are counted so that
// an inner one ends at its own ENDM. An END ends the definition, open, with
// "I", and is then assembled as itself (false).
[[gnu::cold]] bool Assembler::record_line() {
  listhex = 0;
  bytes = 0;
  int c = popc();
  bool has_label = c != ' ' && c != '\n';
  if (mac_comment_line(c)) has_label = false;     // a comment line, kept as text
  if (opts.mac && has_label && mac_op_first()) {  // ENDM in the first column
    has_label = false;
    pushc(c);
    c = ' ';
  }
  while (c != ' ' && c != '\n' && !mac_label_colon(c)) c = popc();
  std::size_t label_end = source->at - (c == ':' ? 0 : 1);
  trash();
  c = popc();
  bool has_op = c != '\n';
  u16 w = 0;
  if (isalph(c)) {
    cur.op_at = source->at - 1;
    cur.op_read = true;
    pushc(c);
    pops(token.sval);
    if (const OPCODE* op = find_code(token.sval, opts.undocumented)) {
      if ((op->attr & OP_DIRECTIVE) && ustrcmp(op->oname, "END") == 0) {
        macro.def_depth = 0;
        macro.def.body.reset();
        error(DIAG_I_DEF_END, cur.op_at, {macro.def.name});
        source->at = cur.stmt_start;  // read the statement again, as itself
        cur.begin_statement(cur.stmt_src, cur.stmt_start);
        return false;
      }
    } else if (const OPCODE* m = find_macro_word(token.sval)) {
      w = m->valu;
    }
  }
  int depth = macro.def_depth;
  if (is_block(w)) {
    macro.def_depth++;
  } else if (w == MW_ENDM && --macro.def_depth == 0) {
    flush();
    if (opts.mac && has_label && macro.def.body) mac_endm_label(label_end);
    end_definition();
    source = inputs.back().src.get();
    return true;
  }
  if (depth == 1 && macro.def.in_prologue && (has_label || has_op)) {
    if (w == MW_LOCAL) {
      for (;;) {
        std::string nm;
        if (!param_name(nm)) break;
        if (macro.def.body) macro.def.body->names.push_back(std::move(nm));
        trash();
        c = popc();
        if (c != ',') {
          if (c != '\n') error(DIAG_T_EXTRA, source->at - 1);
          break;
        }
      }
    } else {
      macro.def.in_prologue = false;
    }
  }
  flush();
  if (!macro.def.body) return true;

  // The statement's text, without a "!" that ended it or a ";;" comment.
  std::string_view line = cur.stmt_src->line;
  std::size_t end = cur.stmt_src->at;
  if (cur.bang) {
    end--;
  } else if (cur.comment_at != std::string_view::npos && cur.comment_at + 1 < line.size() &&
             line[cur.comment_at + 1] == ';') {
    end = cur.comment_at;
    while (end > cur.stmt_start && (line[end - 1] == ' ' || line[end - 1] == '\t')) end--;
    if (end == cur.stmt_start) return true;  // nothing but the comment: no line at all
  }
  std::string& text = macro.def.body->text;
  macro.def.body->start.push_back(static_cast<std::uint32_t>(text.size()));
  macro.def.body->offset.push_back(static_cast<std::uint32_t>(cur.stmt_start));
  text.append(line.substr(cur.stmt_start, end - cur.stmt_start));
  macro.def.body->line.push_back(place(inputs.size() - 1).second);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  macro.def.lines++;
  if (macro.def.in_prologue) macro.def.body->prologue = macro.def.lines;
  return true;
}

// The ENDM of a definition: a macro is entered (replacing one of the same
// name), a block is expanded at once.
void Assembler::end_definition() {
  macro.def_depth = 0;
  std::shared_ptr<MacroBody> b = std::move(macro.def.body);
  if (!b) return;
  find_cuts(*b, opts.mac ? NAMES_MAC : opts.m80 ? NAMES_UPPER : NAMES_EXACT);
  switch (macro.def.word) {
    case MW_MACRO: macro.defined[macro.def.name] = std::move(b); break;
    case MW_REPT:
      if (macro.def.count) push_expansion(INPUT_REPT, std::move(b), "REPT", {}, macro.def.count);
      break;
    default: {
      std::size_t n = macro.def.items.size();
      push_expansion(macro.def.word == MW_IRP ? INPUT_IRP : INPUT_IRPC, std::move(b),
                     macro.def.name, std::move(macro.def.items), n);
      break;
    }
  }
}

void Assembler::push_expansion(InputKind kind, std::shared_ptr<const MacroBody> body,
                               std::string name, std::vector<std::string> args, std::size_t count) {
  if (expsp == MAX_EXPANSIONS) fatal_error(FATAL_MACRO_STACK);
  expsp++;
  Input& in = inputs.emplace_back();
  in.kind = kind;
  in.body = std::move(body);
  in.name = std::move(name);
  in.args = std::move(args);
  in.count = count;
  in.ifbase = macro.if_floor = ifsp;
  for (const std::string& a : in.args) in.arg_text += a.size();
  macro.open_text += in.arg_text;
  chain_shown[inputs.size() - 1] = false;
  if (macro.spare.empty()) {
    in.src = SourceFile::from_memory(std::string());
  } else {
    in.src = std::move(macro.spare.back());
    macro.spare.pop_back();
  }
  expand(in);
}

// The text of the current repetition: the body with every cut replaced by its
// argument, item or fresh local name.
void Assembler::expand(Input& in) {
  const MacroBody& b = *in.body;
  in.locals.resize(b.names.size() - b.nparams);
  for (std::string& l : in.locals) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "??%04u", ++macro.local_count);
    l = buf;
  }
  auto value = [&](const MacroBody::Cut& c) -> const std::string& {
    if (c.name >= b.nparams) return in.locals[c.name - b.nparams];
    return in.kind == INPUT_MACRO ? in.args[c.name] : in.args[in.iter];
  };
  std::size_t size = b.text.size();
  for (const MacroBody::Cut& c : b.cuts) size += value(c).size() - (c.to - c.from);
  macro.open_text += size - in.text;
  in.text = size;
  if (in.arg_text + size > MAX_EXPANSION_TEXT || macro.open_text > MAX_EXPANSION_TEXT)
    fatal_error(FATAL_EXPANSION);
  macro.scratch.clear();
  macro.scratch.reserve(size);
  std::size_t pos = 0;
  for (const MacroBody::Cut& c : b.cuts) {
    macro.scratch.append(b.text, pos, c.from - pos);
    macro.scratch.append(value(c));
    pos = c.to;
  }
  macro.scratch.append(b.text, pos, std::string::npos);
  in.src->load(macro.scratch);
  // The room of a large expansion is not kept for the next one.
  if (macro.scratch.capacity() > kKeptRoom) std::string().swap(macro.scratch);
}

// At the end of a repetition that did not end through EXITM: the IF levels
// it opened are closed, with "I" on its last line (or, when that line went on
// into another input, on the next statement).
void Assembler::end_of_iteration_ifs(bool at_line) {
  const Input& in = inputs.back();
  if (ifsp <= in.ifbase) return;
  if (at_line) {
    error(DIAG_I_EXP_IF, cur.stmt_start, {in.name});
  } else {
    macro.pending = 1;
    macro.pending_diag = DIAG_I_EXP_IF;
    macro.pending_arg = in.name;
  }
  ifsp = in.ifbase;
  off = ifstack[ifsp] != 1;
}

// The opcode field names no instruction or directive: a word of the macro
// language, or a macro defined so far, is taken here (true).
[[gnu::cold]] bool Assembler::macro_statement() {
  const OPCODE* word = find_macro_word(token.sval);
  std::shared_ptr<const MacroBody> mac;
  if (!word) {
    auto it = macro.defined.find(token.sval);
    if (it == macro.defined.end()) return false;
    mac = it->second;
  }
  opcod = word;  // messages name the word; nothing else looks at the row
  macro_op(word, mac);
  opcod = nullptr;
  return true;
}

// A statement whose opcode field holds a word of the macro language or the
// name of a macro. While skipping, a block is passed over whole and anything
// else like any other statement.
void Assembler::macro_op(const OPCODE* word, const std::shared_ptr<const MacroBody>& mac) {
  u16 w = word ? word->valu : 0;
  listhex = 0;
  bytes = 0;
  if (off) {
    flush();
    if (is_block(w)) {
      begin_definition(w, "");
      macro.def.body.reset();
    }
    return;
  }
  switch (w) {
    case 0: {  // a call
      std::string name = token.sval;
      listhex = 1;
      do_label();
      std::vector<std::string> args;
      macro_args(args, true);
      if (args.size() > mac->nparams)
        error(DIAG_T_ARGS, cur.op_at, {name, static_cast<unsigned>(mac->nparams)});
      args.resize(mac->nparams);
      push_expansion(INPUT_MACRO, mac, std::move(name), std::move(args), 1);
      return;
    }

    case MW_MACRO: {
      std::string name = label;
      const OPCODE* op = find_code(name, opts.undocumented);
      bool ok = !name.empty() && !(op && !mac_may_name(op)) && !find_macro_word(name) &&
                !mac_directive(name) && !m80_directive(name);
      if (name.empty())
        error(DIAG_L_MACRO_NONAME, cur.op_at);
      else if (!ok)
        error(DIAG_L_MACRO_NAME, cur.stmt_start, {name});
      std::vector<std::string> params;
      trash();
      int c = popc();
      if (c != '\n') {
        pushc(c);
        for (;;) {
          std::string p;
          if (!param_name(p)) {
            ok = false;
            break;
          }
          params.push_back(std::move(p));
          trash();
          c = popc();
          if (c == '\n') break;
          if (c != ',') {
            error(DIAG_T_EXTRA, source->at - 1);
            ok = false;
            break;
          }
        }
      }
      flush();
      begin_definition(MW_MACRO, std::move(name));
      if (ok) {
        macro.def.body->names = std::move(params);
        macro.def.body->nparams = macro.def.body->names.size();
      } else {
        macro.def.body.reset();  // the body is read, and nothing is defined
      }
      return;
    }

    case MW_REPT: {
      do_label();
      u16 n = expr();
      if (forwd) {
        forward_error();
        n = 0;
      }
      begin_definition(MW_REPT, "REPT");
      macro.def.count = n;
      break;
    }

    case MW_IRP:
    case MW_IRPC: {
      do_label();
      std::string p;
      bool ok = param_name(p);
      std::vector<std::string> items;
      if (ok) {
        trash();
        int c = popc();
        ok = c == ',';
        if (!ok) error(DIAG_S_IRP, c == '\n' ? cur.eol_at : source->at - 1, {opcod->oname});
      }
      if (!ok) {
        flush();
      } else {
        trash();
        int c = popc();
        pushc(c);
        macro_args(items, false);
        if (items.empty()) items.emplace_back();
        if (w == MW_IRP) {
          if (c == '<' && items.size() == 1) {
            std::string list = std::move(items[0]);
            split_list(list, items);
            if (items.empty()) items.emplace_back();  // "<>": once, with nothing
          }
        } else {
          if (items.size() > 1) error('T');
          std::string text = std::move(items[0]);
          char q = text.empty() ? 0 : text[0];
          bool quoted = text.size() >= 2 && (q == '\'' || q == '"') && text.back() == q;
          if (quoted) text = text.substr(1, text.size() - 2);
          items.clear();
          for (std::size_t k = 0; k < text.size(); k++) {
            items.emplace_back(1, text[k]);
            // In the dialects a doubled quote in the string is one character.
            if (quoted && text[k] == q && k + 1 < text.size() && text[k + 1] == q &&
                (opts.mac || opts.m80))
              k++;
          }
          if (items.empty()) items.emplace_back();
        }
      }
      begin_definition(w, w == MW_IRP ? "IRP" : "IRPC");
      if (ok) {
        macro.def.body->names.push_back(std::move(p));
        macro.def.body->nparams = 1;
        macro.def.items = std::move(items);
      } else {
        macro.def.body.reset();
      }
      return;
    }

    case MW_ENDM: error(DIAG_I_ENDM, cur.op_at); break;  // no definition is open

    case MW_LOCAL: {
      // Only in the leading lines of a body, where its names were taken.
      const Input& in = inputs.back();
      if (in.kind == INPUT_FILE || source != in.src.get() || in.line_no > in.body->prologue)
        error(DIAG_S_LOCAL, cur.op_at);
      flush();
      return;
    }

    case MW_EXITM:
      do_label();
      if (expsp == 0)
        error(DIAG_S_EXITM, cur.op_at);
      else
        macro.exitm = 1;
      break;
  }
  int c;
  while ((c = popc()) != '\n')
    if (c != ' ' && errcode == ' ') error(DIAG_T_EXTRA, source->at - 1);
}

}  // namespace morvik
