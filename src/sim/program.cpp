// Reading the program. The one use of the assembler from the simulator's
// side: a source runs as the HEX file that `morvik -e` would write for it.
#include "sim/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "assemble.h"
#include "sim/cpm.h"

namespace morvik::sim {

namespace {
// In-memory outputs over sources read from disk in blocks, as morvik reads
// them.
class DiskSources : public MemoryFiles {
 public:
  std::unique_ptr<SourceFile> open_source(const std::string& name) override {
    if (files.count(name)) return MemoryFiles::open_source(name);
    std::unique_ptr<SourceFile> f = disk_.open_source(name);
    if (!f) failed(errno);
    return f;
  }
  bool exists(const std::string& name) override {
    return MemoryFiles::exists(name) || disk_.exists(name);
  }
  std::string find_nocase(const std::string& dir, const std::string& name) override {
    return disk_.find_nocase(dir, name);
  }

 private:
  DiskFiles disk_;
};

const char* const kHexName = "\x01morvik-run.hex";  // no source can name it

// Why the file `name` cannot be read, or "" when it can.
std::string why_unreadable(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (::access(name.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}
}  // namespace

Program read_program(const ProgramFile& f) {
  Program p;
  p.kind = f.raw ? FileKind::RAW : kind_of_name(f.name);
  auto unreadable = [&](const std::string& why) {
    p.status = 2;
    p.error = "cannot read " + f.name + ": " + why;
    return p;
  };
  std::string bytes;
  if (p.kind == FileKind::SOURCE) {
    // Told without opening it, so that a pipe is opened once, by the assembler.
    if (std::string why = why_unreadable(f.name); !why.empty()) return unreadable(why);
    DiskSources fs;
    std::vector<std::string> args = {"-e", "-o", kHexName};
    args.insert(args.end(), f.assembler_args.begin(), f.assembler_args.end());
    args.push_back(f.name);
    Result r = assemble(fs, args, false);
    if (r.status != 0) {
      p.status = 1;
      p.diagnostics = r.err;
      // A fatal error that -e does not report (a bad -D value) is the
      // console's last line.
      std::size_t fatal = r.console.find("Fatal Error -- ");
      if (fatal != std::string::npos && r.err.empty()) {
        p.fatal = r.console.substr(fatal + 15);
        while (!p.fatal.empty() && (p.fatal.back() == '\n' || p.fatal.back() == '\r'))
          p.fatal.pop_back();
      }
      return p;
    }
    p.error = load_hex(r.outputs[kHexName], p.img);
    if (!p.error.empty()) p.status = 2;
    return p;
  }
  if (p.kind == FileKind::HEX) {
    std::string why;
    p.error = load_hex_file(f.name, p.img, why);
    if (!why.empty()) return unreadable(why);
    if (!p.error.empty()) p.status = 2, p.error = f.name + ": " + p.error;
    return p;
  }
  // A CP/M program fills at most the memory from 0100H up to the BDOS.
  constexpr std::size_t kTpa = CPM_BDOS - CPM_TPA;
  std::size_t limit = p.kind == FileKind::COM ? kTpa : 0x10000;
  if (std::string why = read_file(f.name, bytes, limit); !why.empty()) return unreadable(why);
  if (bytes.size() > limit) {
    p.status = 2;
    p.error = f.name + ": " +
              (p.kind == FileKind::COM ? "too large for CP/M's memory (more than the " +
                                             std::to_string(kTpa) + " bytes from 0100H to 0FDFFH)"
                                       : "larger than the 64 KiB of memory");
    return p;
  }
  p.error = load_raw(bytes, p.kind == FileKind::COM ? CPM_TPA : f.load, p.img);
  if (!p.error.empty()) p.status = 2, p.error = f.name + ": " + p.error;
  return p;
}

}  // namespace morvik::sim
