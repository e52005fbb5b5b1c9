// Reading the program. The one use of the assembler from the simulator's
// side: a source runs as the HEX file that `morvik -e` would write for it.
#include "sim/program.h"

#include "assemble.h"

namespace morvik::sim {

namespace {
// In-memory outputs over sources read from disk: a source or INCL file is
// read into memory the first time it is opened.
class DiskSources : public MemoryFiles {
 public:
  std::unique_ptr<SourceFile> open_source(const std::string& name) override {
    if (!files.count(name) && disk_.exists(name)) {
      std::string text;
      if (read_file(name, text)) files[name] = std::move(text);
    }
    return MemoryFiles::open_source(name);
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
}  // namespace

Program read_program(const ProgramFile& f) {
  Program p;
  p.kind = f.raw ? FileKind::RAW : kind_of_name(f.name);
  std::string bytes;
  if (!read_file(f.name, bytes)) {
    p.status = 2;
    p.error = "cannot read " + f.name;
    return p;
  }
  if (p.kind == FileKind::SOURCE) {
    DiskSources fs;
    std::vector<std::string> args = {"-e", "-o", kHexName};
    args.insert(args.end(), f.assembler_args.begin(), f.assembler_args.end());
    args.push_back(f.name);
    Result r = assemble(fs, args, false);
    if (r.status != 0) {
      p.status = 1;
      p.diagnostics = r.err;
      // A fatal error (a source that does not open) is the console's last line.
      std::size_t fatal = r.console.find("Fatal Error -- ");
      if (fatal != std::string::npos) p.diagnostics += r.console.substr(fatal);
      return p;
    }
    p.error = load_hex(r.outputs[kHexName], p.img);
    if (!p.error.empty()) p.status = 2;
    return p;
  }
  switch (p.kind) {
    case FileKind::HEX: p.error = load_hex(bytes, p.img); break;
    case FileKind::COM:
      p.error = bytes.size() > 0xFE00 - 0x100 ? "too large for CP/M's memory"
                                              : load_raw(bytes, 0x100, p.img);
      break;
    default: p.error = load_raw(bytes, f.load, p.img); break;
  }
  if (!p.error.empty()) p.status = 2, p.error = f.name + ": " + p.error;
  return p;
}

}  // namespace morvik::sim
