// Fuzz target: assembles arbitrary bytes as a source, with a listing and an
// object file, entirely in memory, with -e and a diagnostics collector as
// the first byte asks. INCL can reach two fixed files and the
// main source itself cannot be opened a second time, so a run stays bounded.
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzFiles fs;
  fs.files["main.asm"].assign(reinterpret_cast<const char*>(data), size);
  fs.files["a.inc"] = "AINC:\tDB 1,2,3\n\tINCL 'b.inc'\n";
  fs.files["b.inc"] = "BINC\tEQU 42H\n\tEND\n";
  // Options from the first byte, which stays part of the source: bit 0 -e,
  // bit 1 a diagnostics collector.
  unsigned flags = size ? data[0] : 0;
  std::vector<std::string> args = {"-l", "main.lst", "-o", "main.hex", "main.asm"};
  if (flags & 1) args.insert(args.begin(), "-e");
  morvik::Result r = morvik::assemble(fs, args, flags & 2);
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
  return 0;
}
