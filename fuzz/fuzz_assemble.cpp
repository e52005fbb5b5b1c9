// Fuzz target: assembles arbitrary bytes as a source, with a listing and an
// object file, entirely in memory, with options as the first byte asks.
// INCL can reach a few fixed files (one of them only through -I), MACLIB a
// library that includes itself, and the main source itself cannot be opened
// a second time, so a run stays bounded.
//
// The first byte stays part of the source (a byte above 7EH is ignored
// there) and gives the options:
//   bit 0      -e
//   bit 1      a diagnostics collector
// and, when bit 7 is set:
//   bit 2      -I inc
//   bits 3-5   one -D argument from a table (0: none)
//   bit 6      -b main.bin --fill=0 --pad=128 -M main.d -s main.sym
// or, when it is clear:
//   bit 2      -u
//   bit 4      --mac
//   bit 5      --m80, when bit 4 is clear
// Each input runs a second time with the one scan of plain instructions
// (FileSystem::fused_scan) and the threads (FileSystem::threads) off, and
// both runs must give the same results.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "morvik.h"

namespace {
class FuzzFiles : public morvik::MemoryFiles {
 public:
  std::unique_ptr<morvik::SourceFile> open_source(const std::string& name) override {
    if (name == "main.asm") {
      if (main_opened_) return nullptr;
      main_opened_ = true;
    }
    return MemoryFiles::open_source(name);
  }

 private:
  bool main_opened_ = false;
};

// The command line for an input's first byte.
std::vector<std::string> options_from(unsigned b) {
  static const char* const defines[] = {
      nullptr, "-DX", "-DAINC=7", "-DBINC=0FFFFH", "-DN=101B", "-D1X", "-DX=12Z", "-DA",
  };
  std::vector<std::string> args;
  if (b & 1) args.push_back("-e");
  args.insert(args.end(), {"-l", "main.lst", "-o", "main.hex"});
  if (b & 0x80) {
    if (b & 0x04) args.insert(args.end(), {"-I", "inc"});
    if (const char* d = defines[(b >> 3) & 7]) args.push_back(d);
    if (b & 0x40)
      args.insert(args.end(),
                  {"-b", "main.bin", "--fill=0", "--pad=128", "-M", "main.d", "-s", "main.sym"});
  } else {
    if (b & 0x04) args.push_back("-u");
    if (b & 0x10) args.push_back("--mac");
    if ((b & 0x30) == 0x20) args.push_back("--m80");
  }
  args.push_back("main.asm");
  return args;
}

// One run of the input; `fast` turns on the one scan of plain instructions
// (FileSystem::fused_scan) and the threads (FileSystem::threads).
morvik::Result run(const std::uint8_t* data, std::size_t size, bool fast, FuzzFiles& fs) {
  unsigned flags = size ? data[0] : 0;
  fs.fused_scan = fast;
  fs.threads = fast;
  // A few bytes of source can expand to millions of lines: outputs are
  // bounded like a small disk, so such a run ends in "Disk or Directory Full".
  fs.output_limit = 1 << 22;
  fs.files["main.asm"].assign(reinterpret_cast<const char*>(data), size);
  fs.files["a.inc"] = "AINC:\tDB 1,2,3\n\tINCL 'b.inc'\n";
  fs.files["b.inc"] = "BINC\tEQU 42H\n\tEND\n";
  fs.files["inc/c.inc"] = "CINC\tSET X\n\tDW CINC\n\tINCL 'a.inc'\n";
  fs.files["Defs.Lib"] = "DEFS\tEQU 5\r\n\tMACLIB defs\r\n\x1a\x1a";
  return morvik::assemble(fs, options_from(flags), flags & 2);
}

bool same_diagnostics(const morvik::Result& a, const morvik::Result& b) {
  if (a.diagnostics.size() != b.diagnostics.size()) return false;
  for (std::size_t i = 0; i < a.diagnostics.size(); i++) {
    const morvik::Diagnostic &x = a.diagnostics[i], &y = b.diagnostics[i];
    if (x.letter != y.letter ||
        morvik::format_diagnostic(x, true) != morvik::format_diagnostic(y, true))
      return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned flags = size ? data[0] : 0;
  FuzzFiles fs;
  morvik::Result r = run(data, size, true, fs);
  // Without the one scan of plain instructions and without threads: the
  // same results.
  FuzzFiles plain_fs;
  morvik::Result plain = run(data, size, false, plain_fs);
  if (plain.status != r.status || plain.console != r.console || plain.err != r.err ||
      plain.outputs != r.outputs || !same_diagnostics(plain, r) || plain_fs.files != fs.files)
    __builtin_trap();
  if (r.status < 0 || r.status > 255) __builtin_trap();
  // Standard error is for -e alone; each counted error is one record.
  if (!(flags & 1) && !r.err.empty()) __builtin_trap();
  if ((flags & 2) && r.status < 254 && r.diagnostics.size() != static_cast<std::size_t>(r.status))
    __builtin_trap();
  for (const morvik::Diagnostic& d : r.diagnostics)
    if (d.line == 0 || d.column < d.text_column || (d.letter == 0 && r.status != 255))
      __builtin_trap();
  // Every HEX record must be well formed: ":" then an even number of digits.
  const std::string& hex = r.outputs["main.hex"];
  std::size_t pos = 0;
  while (pos < hex.size()) {
    std::size_t end = hex.find('\n', pos);
    if (end == std::string::npos || hex[pos] != ':' || (end - pos) % 2 != 1) __builtin_trap();
    pos = end + 1;
  }
  // A binary image never passes 64K.
  if (fs.files["main.bin"].size() > 0x10000) __builtin_trap();
  return 0;
}
