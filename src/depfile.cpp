// The dependency file (-M), in the form make reads: the outputs named on
// the command line, a colon, the main source and every file that INCL
// opened (each once, in the order first opened, names as opened); then one
// rule without prerequisites per included file, so that make does not fail
// once an included file is deleted. Without outputs the dependency file
// itself is the target.
#include "morvik.h"

namespace morvik {

namespace {
// A file name as make reads it: blanks escaped with a backslash (and the
// backslashes before them doubled), "$" as "$$", "#" as "\#".
void put_name(std::string& s, const std::string& name) {
  std::size_t slashes = 0;
  for (char c : name) {
    if (c == ' ' || c == '\t') {
      s.append(slashes, '\\');
      s += '\\';
    } else if (c == '#') {
      s += '\\';
    } else if (c == '$') {
      s += '$';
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
    put_name(s, goals[i]);
  }
  s += ':';
  for (const std::string& f : opened) {
    s += ' ';
    put_name(s, f);
  }
  s += '\n';
  for (std::size_t i = 1; i < opened.size(); i++) {
    s += '\n';
    put_name(s, opened[i]);
    s += ":\n";
  }
  std::unique_ptr<OutFile> f = open_output(deps_name);
  if (!f) fatal_error(FATAL_DEPS);
  f->write(s);
  close_output(f, FATAL_DEPS);
}

}  // namespace morvik
