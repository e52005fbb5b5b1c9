// The dependency file (-M), in the form make reads: the outputs named on
// the command line, a colon, the main source and every file that INCL
// opened (each once, in the order first opened, names as opened); then one
// rule without prerequisites per included file, so that make does not fail
// once an included file is deleted. Without outputs the dependency file
// itself is the target.
#include "morvik.h"

namespace morvik {

namespace {
// A file name as make reads it in a rule: blanks escaped with a backslash
// (and the backslashes before them doubled); "$" as "$$"; "#", ":" and the
// wildcard characters "*?[]" escaped with a backslash; "=", which no
// backslash hides, as a function that gives it; "%" escaped in a target,
// where it would make a pattern. (A ";" cannot be written at all: make cuts
// the rule there even when a function gives it.)
void put_name(std::string& s, const std::string& name, bool target) {
  std::size_t slashes = 0;
  for (char c : name) {
    switch (c) {
      case ' ':
      case '\t': s.append(slashes + 1, '\\'); break;
      case '#':
      case ':':
      case '*':
      case '?':
      case '[':
      case ']': s += '\\'; break;
      case '%':
        if (target) s += '\\';
        break;
      case '$': s += '$'; break;
      case '=':
        s += "$(firstword =)";
        slashes = 0;
        continue;
    }
    slashes = c == '\\' ? slashes + 1 : 0;
    s += c;
  }
}
}  // namespace

void Assembler::write_deps() {
  std::string s;
  const std::vector<std::string>& goals =
      targets.empty() ? std::vector<std::string>{deps_name} : targets;
  for (std::size_t i = 0; i < goals.size(); i++) {
    if (i) s += ' ';
    put_name(s, goals[i], true);
  }
  s += ':';
  for (const std::string& f : opened) {
    s += ' ';
    put_name(s, f, false);
  }
  s += '\n';
  for (std::size_t i = 1; i < opened.size(); i++) {
    s += '\n';
    put_name(s, opened[i], true);
    s += ":\n";
  }
  open_target(OUT_DEPS, deps_name)->write(s);
  close_target(OUT_DEPS);
}

}  // namespace morvik
