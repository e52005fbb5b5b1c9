// The command line: one table of options drives the left-to-right reading
// of the arguments, the --help text and the check of the manual page.
//
// An argument that starts with "-" is an option: "-x..." by its letter (in
// either case), "--name", "--name=VALUE" by its long name. An option with a
// value takes the rest of the argument after the letter ("-lprog.lst"), or
// after "=", or else the next argument whatever it holds; at the end of the
// line it is ignored with a warning. An option without a value must stand
// alone. Anything else that starts with "-" is "Illegal Option Ignored". The
// first other argument is the source, later ones are extra sources.
#include <algorithm>
#include <array>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
constexpr std::array<OptionRow, 16> options = {{
    {'l', "listing", "FILE", "No File Name", OPT_LISTING, "write the listing to FILE"},
    {'o', "object", "FILE", "No File Name", OPT_OBJECT, "write the Intel HEX object file to FILE"},
    {'b', "binary", "FILE", "No File Name", OPT_BINARY,
     "write a binary image of the program to FILE"},
    {0, "fill", "BYTE", "No Value", OPT_FILL, "fill the gaps of the binary image with BYTE (0FFH)"},
    {0, "pad", "N", "No Value", OPT_PAD,
     "run the binary image over a final DS, then to a whole N-byte record"},
    {'M', "deps", "FILE", "No File Name", OPT_DEPS, "write the dependencies for make to FILE"},
    {'s', "symbols", "FILE", "No File Name", OPT_SYMBOLS,
     "write the symbols to FILE, one per line by address"},
    {0, "symbols-format", "FORMAT", "No Value", OPT_SYMBOLS_FORMAT,
     "sym (0100 NAME, the default) or equ (NAME EQU 0100H)"},
    {'I', "include-dir", "DIR", "No Folder Name", OPT_INCLUDE, "search DIR for INCL files"},
    {'D', "define", "NAME[=VALUE]", "No Symbol Name", OPT_DEFINE,
     "define NAME as a SET symbol, VALUE 1 when omitted"},
    {'e', "errors", nullptr, nullptr, OPT_ERRORS, "also print each error with its file and line"},
    {'u', "undocumented", nullptr, nullptr, OPT_UNDOCUMENTED,
     "accept the undocumented 8085 instructions"},
    {0, "mac", nullptr, nullptr, OPT_MAC, "read sources in the dialect of the MAC assembler"},
    {0, "m80", nullptr, nullptr, OPT_M80,
     "read sources in the dialect of M80 in .8080 mode (absolute code)"},
    {0, "help", nullptr, nullptr, OPT_HELP, "print this summary and exit"},
    {0, "version", nullptr, nullptr, OPT_VERSION, "print the version and exit"},
}};

const OptionRow* by_letter(const OptionTable& t, char c) {
  for (const OptionRow* r = t.begin; r != t.end; r++)
    if (r->letter && (t.any_case ? lower(r->letter) == lower(c) : r->letter == c)) return r;
  return nullptr;
}

const OptionRow* by_name(const OptionTable& t, std::string_view name) {
  for (const OptionRow* r = t.begin; r != t.end; r++)
    if (name == r->name) return r;
  return nullptr;
}

// Applies an option with its value (if it takes one) to `cl`.
void apply(CommandLine& cl, const OptionRow& row, const std::string& value) {
  switch (row.what) {
    case OPT_LISTING: cl.plan.push_back({Action::LISTING, value}); break;
    case OPT_OBJECT: cl.plan.push_back({Action::OBJECT, value}); break;
    case OPT_BINARY: cl.plan.push_back({Action::BINARY, value}); break;
    case OPT_DEPS: cl.plan.push_back({Action::DEPS, value}); break;
    case OPT_SYMBOLS: cl.plan.push_back({Action::SYMBOLS, value}); break;
    case OPT_SYMBOLS_FORMAT:
      if (value == "sym" || value == "equ")
        cl.opts.symbols_equ = value == "equ";
      else
        cl.plan.push_back({Action::FATAL, value, FATAL_SYMFORMAT});
      break;
    case OPT_INCLUDE: cl.opts.include_dirs.push_back(value); break;
    case OPT_FILL: {
      u16 v = 0;
      if (!parse_number(value, v) || v > 0xFF)
        cl.plan.push_back({Action::FATAL, value, FATAL_FILL});
      else
        cl.opts.fill = v;
      break;
    }
    case OPT_PAD: {
      u16 v = 0;
      if (!parse_number(value, v) || v == 0)
        cl.plan.push_back({Action::FATAL, value, FATAL_PAD});
      else
        cl.opts.pad = v;
      break;
    }
    case OPT_DEFINE: {
      std::size_t eq = value.find('=');
      Define d{value.substr(0, eq), 1};
      if (!valid_symbol_name(d.name))
        cl.plan.push_back({Action::FATAL, d.name, FATAL_D_NAME});
      else if (eq != std::string::npos && !parse_number(value.substr(eq + 1), d.value))
        cl.plan.push_back({Action::FATAL, value.substr(eq + 1), FATAL_D_VALUE});
      else
        d.at = cl.plan.size(), cl.opts.defines.push_back(d);
      break;
    }
    case OPT_ERRORS: cl.opts.errors = true; break;
    case OPT_UNDOCUMENTED: cl.opts.undocumented = true; break;
    case OPT_MAC: cl.opts.mac = true; break;
    case OPT_M80: cl.opts.m80 = true; break;
    case OPT_HELP: cl.help = true; break;
    case OPT_VERSION: cl.version = true; break;
  }
}
}  // namespace

const OptionRow* const option_begin = options.data();
const OptionRow* const option_end = options.data() + options.size();

const OptionTable morvik_options = {options.data(), options.data() + options.size(), true};

ArgItem read_arg(const OptionTable& t, const std::vector<std::string>& args, std::size_t& i) {
  const std::string& a = args[i];
  if (a.empty() || a[0] != '-') return {ArgItem::OPERAND, nullptr, a, {}};
  const OptionRow* row = nullptr;
  std::string value, shown;
  bool attached = false;
  if (a.size() > 2 && a[1] == '-') {
    std::size_t eq = a.find('=');
    row = by_name(t, std::string_view(a).substr(2, eq == std::string::npos ? eq : eq - 2));
    if (row) shown = std::string("--") + row->name;
    if (row && eq != std::string::npos) {
      if (!row->value) {
        row = nullptr;  // a flag takes no value
      } else if (eq + 1 == a.size()) {
        return {ArgItem::MISSING, row, {}, shown};
      } else {
        value = a.substr(eq + 1);
        attached = true;
      }
    } else if (row && row->optional) {
      attached = true;  // given without its value
    }
  } else if (a.size() > 1) {
    row = by_letter(t, a[1]);
    if (row && row->value) {
      value = a.substr(2);
      attached = !value.empty();
    } else if (row && a.size() > 2) {
      row = nullptr;  // a flag stands alone
    }
    if (row) shown = std::string("-") + row->letter;
  }
  if (!row) return {ArgItem::ILLEGAL, nullptr, a, {}};
  if (row->value && !attached) {
    if (i + 1 == args.size()) return {ArgItem::MISSING, row, {}, shown};
    value = args[++i];
  }
  return {ArgItem::OPTION, row, value, shown};
}

CommandLine read_args(const std::vector<std::string>& args) {
  CommandLine cl;
  bool have_source = false;
  for (std::size_t i = 0; i < args.size() && !cl.help && !cl.version; i++) {
    ArgItem it = read_arg(morvik_options, args, i);
    switch (it.kind) {
      case ArgItem::OPERAND:
        cl.plan.push_back({have_source ? Action::EXTRA_SOURCE : Action::SOURCE, it.value});
        have_source = true;
        break;
      case ArgItem::MISSING:
        cl.plan.push_back({Action::WARN, it.shown, WARN_NO_VALUE, it.row->missing});
        break;
      case ArgItem::ILLEGAL:
        cl.plan.push_back({Action::WARN, it.value, WARN_ILLEGAL_OPTION});
        break;
      case ArgItem::OPTION: apply(cl, *it.row, it.value); break;
    }
  }
  // With --mac, wherever it stands, a -D name is read as a MAC source reads it.
  if (cl.opts.mac) mac_defines(cl);
  if (cl.opts.m80)  // names in upper case, as an M80 source reads them
    for (Define& d : cl.opts.defines) m80_word(d.name);
  // One source is read in one dialect.
  if (cl.opts.mac && cl.opts.m80)
    cl.plan.insert(cl.plan.begin(), {Action::FATAL, "", FATAL_DIALECTS});
  return cl;
}

namespace {
// The edit distance of two short words (insertions, deletions, changes).
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); i++) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); j++) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
      diag = up;
    }
  }
  return row[b.size()];
}
}  // namespace

std::string nearest_option(std::string_view arg) {
  std::string_view word = arg.substr(arg.find_first_not_of('-') == 2 ? 2 : 1);
  word = word.substr(0, word.find('='));
  if (word.empty()) return "";
  const OptionRow* best = nullptr;
  std::size_t best_d = 3;  // nothing further than two edits away
  for (const OptionRow& r : options) {
    std::size_t d = distance(word, r.name);
    if (d < best_d || (d == best_d && best && std::string_view(r.name) < best->name))
      best = &r, best_d = d;
  }
  if (best && best_d < std::max<std::size_t>(std::strlen(best->name) / 2, 1) + 1)
    return std::string("--") + best->name;
  // "-ex": a letter with more after it
  if (arg.size() > 2 && arg[1] != '-')
    if (const OptionRow* r = by_letter(morvik_options, arg[1])) return std::string("-") + r->letter;
  return "";
}

std::string message_of(const Action& a) { return message_text(a.msg, {.s = a.name, .r = a.rest}); }

std::string option_head(const OptionRow& row) {
  std::string head;
  if (row.letter) {
    head = std::string("-") + row.letter;
    if (row.value) head += std::string(" ") + row.value;
    head += ", ";
  }
  head += std::string("--") + row.name;
  if (row.value)
    head += std::string(row.optional ? "[=" : "=") + row.value + (row.optional ? "]" : "");
  return head;
}

std::string option_lines(const OptionTable& t) {
  std::string s;
  for (const OptionRow* r = t.begin; r != t.end; r++) {
    // The text starts in column 31, on a line of its own after a long head.
    std::string head = "  " + option_head(*r);
    head = head.size() < 30 ? head + std::string(30 - head.size(), ' ')
                            : head + "\n" + std::string(30, ' ');
    s += head + r->help + "\n";
  }
  return s;
}

std::string help_text() {
  return "Usage: morvik [options] source\n"
         "Assembles an Intel 8085 source into a listing and an Intel HEX file.\n\n" +
         option_lines(morvik_options) + "\nThe manual page morvik(1) tells the rest.\n";
}

std::string version_text() {
  return "morvik 1.0, a two-pass cross-assembler for the Intel 8085\n"
         "Free software under the MIT License; there is no warranty.\n";
}

bool parse_number(std::string_view s, u16& v) {
  if (s.empty() || !isnum(static_cast<unsigned char>(s[0]))) return false;
  int base = radix_suffix(static_cast<unsigned char>(s.back()));
  if (base)
    s.remove_suffix(1);
  else
    base = 10;
  v = 0;
  for (char ch : s) {
    int c = lower(static_cast<unsigned char>(ch));
    int d = isnum(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    if (d >= base) return false;
    v = static_cast<u16>(v * base + d);
  }
  return true;
}

bool valid_symbol_name(std::string_view s) {
  if (s.empty() || s == "$" || !isalph(static_cast<unsigned char>(s[0]))) return false;
  for (char ch : s)
    if (!isword(static_cast<unsigned char>(ch))) return false;  // "!" would end the statement
  return find_operator(s) == nullptr;
}

}  // namespace morvik
