// The Intel HEX file, read back by an independent reader (objcopy).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.h"

using namespace morvik::test;
namespace fs = std::filesystem;

namespace {
// The image objcopy builds from `hex`: bytes from the lowest address on.
std::string objcopy_binary(const std::string& hex, const std::string& flags = "") {
  // The process id keeps test processes running at once apart; calls within one process share the
  // folder, so each removes it before returning.
  fs::path dir = fs::temp_directory_path() / ("morvik-hex-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.hex", std::ios::binary) << hex;
  std::string cmd = "objcopy " + flags + " -I ihex -O binary '" + (dir / "in.hex").string() +
                    "' '" + (dir / "out.bin").string() + "' 2>&1";
  // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bin = read_file((dir / "out.bin").string());
  fs::remove_all(dir);
  return bin;
}
}  // namespace

TEST(HexFile, ReadBackByObjcopy) {
  // Two regions with a gap, a record boundary at 32 bytes, and a DS split.
  std::string src = "\tORG 100H\n\tLXI H,1234H\n\tDB 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'\n";
  // The text ends at 126H, so 0AAH lands at 127H and 128H to 13FH stay unwritten.
  src += "\tDS 0\n\tDB 0AAH\n\tORG 140H\n\tDW 0BEEFH\n\tEND 100H\n";
  Result r = assemble(src);
  ASSERT_EQ(r.status, 0) << r.lst;
  std::string image = objcopy_binary(r.hex);
  std::string want =
      "\x21\x34\x12"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "\xAA";
  // The 3 + 36 + 1 = 40 bytes so far are padded to 64, because objcopy fills the gap up to 140H
  // with zeros by default.
  want.resize(0x40, '\0');
  want += "\xEF\xBE";
  EXPECT_EQ(image, want);
}

TEST(HexFile, RecordsChecksumsAndEndAddress) {
  struct Case {
    const char* source;
    const char* hex;
  };
  // A checksum makes its record sum to zero: 03+01+C3+01 is C8H, so 38H follows. Without an
  // operand on END, the last record carries the location counter, 0103H after the JMP; from 0FFFEH
  // four bytes wrap it to 0002H.
  const Case cases[] = {
      {"\tEND\n", ":00000001FF\n"},
      {"\tORG 100H\nLOOP:\tJMP LOOP\n\tEND 100H\n", ":03010000C3000138\n:00010001FE\n"},
      {"\tORG 100H\nLOOP:\tJMP LOOP\n\tEND\n", ":03010000C3000138\n:00010301FB\n"},
      {"\tORG 0FFFEH\n\tDB 1,2,3,4\n\tEND\n", ":04FFFE0001020304F5\n:00000201FD\n"},
      {"\tDB 1\n\tDS 0\n\tDB 2\n\tEND\n", ":0100000001FE\n:0100010002FC\n:00000201FD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(assemble(c.source).hex, c.hex);
  }
}

// The binary image (-b) is the image objcopy makes from the HEX file, gaps
// filled alike.
TEST(HexFile, BinaryImageIsTheHexFileLoaded) {
  // In the last source both images must begin at the NOP at 23H, as DS loads no bytes.
  const char* sources[] = {
      "\tORG 100H\n\tLXI H,1234H\n\tDS 5\n\tDB 'AB'\n\tORG 180H\n\tDW 0BEEFH\n\tEND 100H\n",
      "\tDB 1\n\tORG 7FFFH\n\tDB 2\n\tEND\n",
      "\tORG 20H\n\tDS 3\n\tNOP\n\tEND\n",
  };
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    for (const char* fill : {"0FFH", "0", "55H"}) {
      SCOPED_TRACE(fill);
      morvik::Result r = morvik::assemble(
          {{{"t.asm", src}},
           {"-o", "t.hex", "-b", "t.bin", std::string("--fill=") + fill, "t.asm"}});
      ASSERT_EQ(r.status, 0) << r.console;
      // objcopy gets the fill in decimal: 0FFH becomes 255, 55H becomes 85.
      unsigned byte = fill[0] == '0' && fill[1] == 'F' ? 0xFF : fill[0] == '5' ? 0x55 : 0;
      EXPECT_EQ(r.outputs["t.bin"],
                objcopy_binary(r.outputs["t.hex"], "--gap-fill " + std::to_string(byte)));
    }
  }
}
