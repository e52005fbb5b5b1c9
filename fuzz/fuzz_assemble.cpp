// Fuzz target: assembles arbitrary bytes as a source, with a listing and an
// object file, entirely in memory. INCL can reach a few fixed files (one of
// them only through -I) and the main source itself cannot be opened a second
// time, so a run stays bounded.
//
// An input whose first byte is 80H or more takes options from that byte,
// which is not part of the source:
//   bit 0      -I inc
//   bits 1-3   one -D argument from a table (0: none)
//   bit 4      kept for -e
//   bit 5      -b main.bin, with --fill=0 when bit 6 is set
//   bit 6      -M main.d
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

// The options of an input's first byte, after the base ones.
std::vector<std::string> options_from(unsigned b) {
  static const char* const defines[] = {
      nullptr, "-DX", "-DAINC=7", "-DBINC=0FFFFH", "-DN=101B", "-D1X", "-DX=12Z", "-DA",
  };
  std::vector<std::string> args = {"-l", "main.lst", "-o", "main.hex"};
  if (b & 1) args.insert(args.end(), {"-I", "inc"});
  if (const char* d = defines[(b >> 1) & 7]) args.push_back(d);
  if (b & 0x20) args.insert(args.end(), {"-b", "main.bin"});
  if ((b & 0x60) == 0x60) args.push_back("--fill=0");
  if (b & 0x40) args.insert(args.end(), {"-M", "main.d"});
  return args;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"-l", "main.lst", "-o", "main.hex"};
  if (size > 0 && data[0] >= 0x80) {
    args = options_from(data[0]);
    data++;
    size--;
  }
  args.push_back("main.asm");
  FuzzFiles fs;
  fs.files["main.asm"].assign(reinterpret_cast<const char*>(data), size);
  fs.files["a.inc"] = "AINC:\tDB 1,2,3\n\tINCL 'b.inc'\n";
  fs.files["b.inc"] = "BINC\tEQU 42H\n\tEND\n";
  fs.files["inc/c.inc"] = "CINC\tSET X\n\tDW CINC\n\tINCL 'a.inc'\n";
  std::string console;
  morvik::Console con;
  con.capture = &console;
  int status = morvik::run_main(args, fs, con);
  if (status < 0 || status > 255) __builtin_trap();
  // Every HEX record must be well formed: ":" then an even number of digits.
  const std::string& hex = fs.files["main.hex"];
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
