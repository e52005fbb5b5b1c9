// Program images: which kind a file's name gives, and Intel HEX read
// record by record, with the start address where MORVIK and other tools
// record it, and the first bad record named.
#include "sim/loader.h"

#include <gtest/gtest.h>

using namespace morvik::sim;

namespace {

TEST(Loader, KindsByName) {
  struct Row {
    const char* name;
    FileKind kind;
  } rows[] = {
      {"a.hex", FileKind::HEX},   {"ROM.HEX", FileKind::HEX},
      {"x.ihx", FileKind::HEX},   {"TST8080.COM", FileKind::COM},
      {"img.bin", FileKind::RAW}, {"prog.asm", FileKind::SOURCE},
      {"prog", FileKind::SOURCE}, {"dir.hex/prog", FileKind::SOURCE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kind_of_name(r.name), r.kind);
  }
}

TEST(Loader, HexRecordsAndTheStartAddress) {
  struct Row {
    const char* hex;
    std::string error;  // "" when it loads
    bool has_start;
    unsigned start;
  } rows[] = {
      // MORVIK's END operand is the end record's address...
      {":0201000000FFFE\n:00010001FE\n", "", true, 0x100},
      // ...and without one that address is where the data stopped.
      {":0201000000FFFE\n:00010201FC\n", "", false, 0},
      {":0201000000FFFE\r\n:00000001FF\r\n", "", false, 0},
      // ...or where a final DS or ORG left it, past anything loaded.
      {":0201000000FFFE\n:00011701E7\n", "", false, 0},
      {":040000030000205089\n:00000001FF\n", "", true, 0x2050},  // CS:IP
      {":0400000500001234B1\n:00000001FF\n", "", true, 0x1234},  // EIP
      {":0201000000FFFF\n", "line 1: bad checksum", false, 0},
      {":0301000000FFFE\n", "line 1: the record's length does not match its count", false, 0},
      {"\n:02010000G0FFFE\n", "line 2: not an Intel HEX record", false, 0},
      {"0201000000FFFE\n", "line 1: not an Intel HEX record", false, 0},
      {":020000021000EC\n", "line 1: record type 2 is not for a 64 KiB memory", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hex);
    Image img;
    EXPECT_EQ(load_hex(r.hex, img), r.error);
    if (!r.error.empty()) continue;
    EXPECT_EQ(img.has_start, r.has_start);
    EXPECT_EQ(img.start, r.start);
  }
  Image img;
  ASSERT_EQ(load_hex(":02FFFF00AABB9B\n:00000001FF\n", img), "");  // wraps at the top
  EXPECT_EQ(img.mem[0xFFFF], 0xAA);
  EXPECT_EQ(img.mem[0x0000], 0xBB);
  EXPECT_TRUE(img.loaded[0] && img.loaded[0xFFFF] && !img.loaded[1]);
  EXPECT_EQ(load_raw(std::string(0x10001, 'x'), 0, img), "larger than the 64 KiB of memory");
}

}  // namespace
