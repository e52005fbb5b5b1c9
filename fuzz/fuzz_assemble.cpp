// Fuzz target: assembles arbitrary bytes as a source, with a listing and an
// object file, entirely in memory, with -e, a diagnostics collector and
// --mac as the first byte asks. INCL can reach two fixed files, MACLIB a
// library that includes itself, and the main source itself cannot be opened
// a second time, so a run stays bounded.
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
  fs.files["Defs.Lib"] = "DEFS\tEQU 5\r\n\tMACLIB defs\r\n\x1a\x1a";
  // Options from the first byte, which stays part of the source: bit 0 -e,
  // bit 1 a diagnostics collector, bit 4 --mac.
  unsigned flags = size ? data[0] : 0;
  std::vector<std::string> args = {"-l", "main.lst", "-o", "main.hex", "main.asm"};
  if (flags & 1) args.insert(args.begin(), "-e");
  if (flags & 0x10) args.insert(args.begin(), "--mac");
  std::string console, err;
  std::vector<morvik::Diagnostic> diags;
  morvik::Console con;
  con.capture = &console;
  con.err_capture = &err;
  if (flags & 2) con.diagnostics = &diags;
  int status = morvik::run_main(args, fs, con);
  if (status < 0 || status > 255) __builtin_trap();
  // Standard error is for -e alone; each counted error is one record.
  if (!(flags & 1) && !err.empty()) __builtin_trap();
  if ((flags & 2) && status < 254 && diags.size() != static_cast<std::size_t>(status))
    __builtin_trap();
  for (const morvik::Diagnostic& d : diags)
    if (d.line == 0 || d.column < d.text_column || (d.letter == 0 && status != 255))
      __builtin_trap();
  // Every HEX record must be well formed: ":" then an even number of digits.
  const std::string& hex = fs.files["main.hex"];
  std::size_t pos = 0;
  while (pos < hex.size()) {
    std::size_t end = hex.find('\n', pos);
    if (end == std::string::npos || hex[pos] != ':' || (end - pos) % 2 != 1) __builtin_trap();
    pos = end + 1;
  }
  return 0;
}
