// MORVIK: the command line (options.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "keywords.h"

namespace morvik {

// ---------------------------------------------------------------- options
// The command line, read left to right by one table of options (options.cpp).
// The base rules stay: -l and -o take their value attached (-lprog.lst) or
// as the next argument whatever it holds; anything unknown is "Illegal Option
// Ignored"; an option that ends the line without its value is ignored with
// a warning; every other argument is the source, the first time.
struct Define {
  std::string name;
  u16 value = 1;
  std::size_t at = 0;  // where in the plan the argument stood
};

struct Options {
  bool errors = false;                    // -e: errors also on standard error
  bool undocumented = false;              // -u: the undocumented instructions
  bool mac = false;                       // --mac: the MAC dialect
  std::vector<std::string> include_dirs;  // -I, in order
  std::vector<Define> defines;            // -D, in order
  unsigned fill = 0xFF;                   // --fill: the binary image's gaps
};

enum OptionKind : unsigned char {
  OPT_LISTING,
  OPT_OBJECT,
  OPT_BINARY,
  OPT_FILL,
  OPT_DEPS,
  OPT_INCLUDE,
  OPT_DEFINE,
  OPT_ERRORS,
  OPT_UNDOCUMENTED,
  OPT_MAC,
  OPT_HELP,
  OPT_VERSION,
};

// One row per option. `letter` is the short form (0: long form only);
// `value` names the value in the help text (null: the option takes none);
// `missing` ends the warning for an option that has no value; `what` is
// the executable's own kind of option; with `optional` the value may be
// left out, and is given only as "--name=VALUE".
struct OptionRow {
  char letter;
  const char* name;
  const char* value;
  const char* missing;
  unsigned char what;
  const char* help;
  bool optional = false;
};
extern const OptionRow* const option_begin;
extern const OptionRow* const option_end;

// An executable's options. With `any_case` a letter is taken in either case.
struct OptionTable {
  const OptionRow* begin;
  const OptionRow* end;
  bool any_case;
};
extern const OptionTable morvik_options;

// One argument as an option table reads it: an option with its value, an
// operand (an argument that is no option), an option whose value is missing
// at the end of the line, or an illegal one. `shown` names the option as a
// warning does ("-l", "--listing").
struct ArgItem {
  enum Kind { OPTION, OPERAND, MISSING, ILLEGAL } kind;
  const OptionRow* row = nullptr;
  std::string value;  // the option's value, or the operand itself
  std::string shown;
};
// Reads the argument at `i`, and the next one when it is the option's value;
// `i` is left on the last argument read.
ArgItem read_arg(const OptionTable& t, const std::vector<std::string>& args, std::size_t& i);

// One argument's effect, in the order given; files are opened in this order.
struct Action {
  enum What { WARN, FATAL, LISTING, OBJECT, BINARY, DEPS, SOURCE, EXTRA_SOURCE } what;
  std::string name;  // the file, or the message for WARN and FATAL
  Action(What w, std::string n) : what(w), name(std::move(n)) {}
};

struct CommandLine {
  Options opts;
  std::vector<Action> plan;
  bool help = false;  // --help or --version met: nothing else is done
  bool version = false;
};

CommandLine read_args(const std::vector<std::string>& args);
// The head of an option's help line: "-l FILE, --listing=FILE".
std::string option_head(const OptionRow& row);
// The option lines of a --help text, one row each.
std::string option_lines(const OptionTable& t);
std::string help_text();
std::string version_text();
// A number in the assembler's own syntax (12, 0FFH, 101B, 17Q, 17O, 12D),
// modulo 10000H as in a source; false when `s` is not one.
bool parse_number(std::string_view s, u16& v);
// A name that a label or SET could define: false for registers, operator
// words, "$" and names that the source could not write.
bool valid_symbol_name(std::string_view s);

}  // namespace morvik
