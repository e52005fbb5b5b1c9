// morvik-dis: an Intel HEX, .com or raw file as a source that MORVIK
// assembles back to the same bytes, on standard output or to -o FILE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "sim/cli.h"
#include "sim/disasm.h"
#include "sim/program.h"

namespace morvik::sim {

namespace {
// Each value sits in one row of the table below and comes back as `it.row->what`, where
// read_command_line switches on it. A new option needs a value here, a row and a case there.
enum DisOption : unsigned char { D_CPU, D_LOAD, D_OUTPUT, D_UNDOC, D_HELP, D_VERSION };

// Both the parser and the help text work from these rows. Keep the array size equal to the number
// of rows: a size too large would still compile and leave a blank row at the end.
constexpr std::array<OptionRow, 6> rows = {{
    {0, "cpu", "MODEL", "", D_CPU, "the CPU: 8085 (the default) or 8080"},
    {0, "load", "ADDR", "", D_LOAD, "FILE is a raw binary that starts at ADDR"},
    {'o', "output", "FILE", "", D_OUTPUT, "write the source to FILE (standard output)"},
    {'u', "undocumented", nullptr, nullptr, D_UNDOC,
     "name the undocumented 8085 instructions (not DB)"},
    {0, "help", nullptr, nullptr, D_HELP, "print this summary and exit"},
    {0, "version", nullptr, nullptr, D_VERSION, "print the version and exit"},
}};

// Returns the exit status 2, so a caller can report and leave with one `return fail(...)`. A
// failed write to standard error is ignored, as there is nowhere left to report it.
int fail(const std::string& s, bool usage) {
  std::string line = "morvik-dis: " + s + "\n";
  if (usage) line += "Try 'morvik-dis --help' for more information.\n";
  (void)!write_all(2, line);
  return 2;
}

int say(const std::string& s) {
  if (write_all(1, s)) return 0;
  return fail(std::string("cannot write standard output: ") + std::strerror(errno), false);
}

// The source to `name`, whole or not at all: a regular file that could not
// be written in full is removed; a device or pipe is written as it is, and
// kept.
int save(const std::string& name, const std::string& s) {
  // O_TRUNC empties an existing file at once, so dis_main must have read the input and ruled out
  // that both names are one file before it calls this.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
  if (fd < 0) return fail("cannot write " + name + ": " + std::strerror(errno), false);
  struct stat st;
  // Asks about the open descriptor, not the name. If fstat fails, the file counts as not regular
  // and is never removed.
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool ok = write_all(fd, s);
  // Saved now because close and unlink may overwrite errno before the message is built.
  int err = errno;
  // close can report a write error that came late. An earlier error from write_all keeps its own
  // errno.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok) return 0;
  if (regular) ::unlink(name.c_str());
  return fail("cannot write " + name + ": " + std::strerror(err), false);
}
// True for a name with something before the extension, in any letter case: "a.ASM" passes with 5
// characters, while ".asm" is too short and "dir/.asm" fails on the slash.
bool is_asm_name(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".asm" && name[name.size() - 5] != '/';
}
}  // namespace

const OptionTable dis_options = {rows.data(), rows.data() + rows.size(), false};

std::string dis_help_text() {
  return usage_text("morvik-dis", "FILE",
                    "Disassembles an Intel HEX, CP/M .com or raw file into a source for morvik.",
                    dis_options);
}

namespace {
struct DisArgs {
  ProgramFile f;
  bool undoc = false;
  Model model = Model::i8085;
  std::string output;  // "" for standard output
};
enum class Asked { run, help, version, usage };

// The command line into `d`; with Asked::usage, `err` is why it does not read.
Asked read_command_line(const std::vector<std::string>& args, DisArgs& d, std::string& err) {
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--" && i + 1 == args.size()) break;  // no FILE after it
    // The argument after "--" is the operand even if it starts with a dash: "-- -x.hex" names the
    // file "-x.hex".
    ArgItem it = args[i] == "--" ? ArgItem{ArgItem::OPERAND, nullptr, args[++i], {}}
                                 : read_arg(dis_options, args, i);
    switch (it.kind) {
      case ArgItem::OPERAND:
        // The comma expression sets `err` first, then returns Asked::usage.
        if (have_file) return err = "one FILE only: '" + it.value + "'", Asked::usage;
        d.f.name = it.value, have_file = true;
        break;
      case ArgItem::ILLEGAL: return err = "unrecognized option '" + it.value + "'", Asked::usage;
      case ArgItem::MISSING:
        return err = "option '" + it.shown + "' requires a value", Asked::usage;
      case ArgItem::OPTION:
        switch (it.row->what) {
          case D_LOAD:
            if (!word_value(it.value, d.f.load))
              return err = "invalid value '" + it.value + "' for --load", Asked::usage;
            d.f.raw = true;
            break;
          case D_CPU:
            if (it.value == "8085")
              d.model = Model::i8085;
            else if (it.value == "8080")
              d.model = Model::i8080;
            else
              return err = "invalid value '" + it.value + "' for --cpu (8085 or 8080)",
                     Asked::usage;
            break;
          case D_OUTPUT:
            // An empty name must not get through, because "" in DisArgs stands for standard
            // output.
            if (it.value.empty()) return err = "invalid value '' for --output", Asked::usage;
            d.output = it.value;
            break;
          case D_UNDOC: d.undoc = true; break;
          // Returns at once, so no FILE is needed and later arguments go unread; an error in an
          // earlier argument still wins.
          case D_HELP: return Asked::help;
          case D_VERSION: return Asked::version;
        }
        break;
    }
  }
  if (!have_file) return err = "no FILE given", Asked::usage;
  // Tested after the loop so that the order of the two options does not matter.
  if (d.undoc && d.model == Model::i8080)
    return err = "--undocumented names 8085 instructions: not with --cpu=8080", Asked::usage;
  return Asked::run;
}
}  // namespace

// Runs the same parser as dis_main and keeps only the message: empty if the arguments are
// accepted, which includes a request for help or version.
std::string dis_usage_error(const std::vector<std::string>& args) {
  DisArgs d;
  std::string err;
  read_command_line(args, d, err);
  return err;
}

int dis_main(const std::vector<std::string>& args) {
  DisArgs d;
  std::string err;
  switch (read_command_line(args, d, err)) {
    case Asked::usage: return fail(err, true);
    case Asked::help: return say(dis_help_text());
    case Asked::version:
      return say(
          "morvik-dis 1.0, the 8085 disassembler of MORVIK\n"
          "Free software under the MIT License; there is no warranty.\n");
    case Asked::run: break;
  }
  ProgramFile& f = d.f;
  const std::string& output = d.output;
  // Without --load, a .asm file is a source, assembled first as morvik-run
  // does; any other name that is no HEX or .com file is a raw image at 0.
  FileKind kind = kind_of_name(f.name);
  if (!f.raw && kind != FileKind::HEX && kind != FileKind::COM && !is_asm_name(f.name))
    f.raw = true;
  struct stat in_st, out_st;
  // Comparing device and inode also catches links and different spellings of one path. If the
  // output does not exist yet, its stat fails and the check is passed over.
  if (!output.empty() && ::stat(f.name.c_str(), &in_st) == 0 &&
      ::stat(output.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino)
    return fail("the output " + output + " is the input file", false);
  Program p = read_program(f);
  if (p.status == 1) {
    (void)!write_all(2, p.diagnostics);
    // The 2 that fail returns is dropped here; this path exits with 1.
    if (!p.fatal.empty()) fail(p.fatal, false);
    return 1;
  }
  if (p.status) return fail(p.error, false);
  // The whole text is built before save opens the output, so a failed read leaves an existing
  // output file untouched.
  std::string text = disassemble_image(p.img, d.undoc, d.model);
  return output.empty() ? say(text) : save(output, text);
}

}  // namespace morvik::sim
