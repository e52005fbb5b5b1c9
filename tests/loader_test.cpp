// Program images: which kind a file's name gives, and Intel HEX read
// record by record, with the start address where MORVIK and other tools
// record it, and the first bad record named.
#include "sim/loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "sim/program.h"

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
    std::string hex;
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
      {":020000040000FA\n", "line 1: record type 4 is not for a 64 KiB memory", false, 0},
      // The end record ends the text; text without one is cut short.
      {":0201000000FFFE\n", "no end record (type 01): the file is cut short", false, 0},
      {"", "no end record (type 01): the file is cut short", false, 0},
      {"\n\r\n  \n", "no end record (type 01): the file is cut short", false, 0},
      {":00000001FF\nnot a record\n", "", false, 0},
      // Lower case, blank lines, trailing blanks and tabs, and CP/M's 1AH
      // padding after the end record or on its line.
      {"\n:0201000000ffFE \t\r\n\n:00010001fe\x1A\x1A", "", true, 0x100},
      {":0201000000FFFE\n\x1A:00000001FF\n", "no end record (type 01): the file is cut short",
       false, 0},
      {":00000001FF\r\n\x1A\x1A\x1A\x1A", "", false, 0},
      // No record is longer than 255 data bytes.
      {(":FF000000" + std::string(512, '0') + "01\n"), "line 1: not an Intel HEX record", false, 0},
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

// A file is read in blocks: records cut across blocks load as from text,
// an endless line fails at its start, and read_file stops past its limit.
TEST(Loader, FilesReadInBlocks) {
  std::string dir = ::testing::TempDir();
  auto put = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + name, std::ios::binary) << text;
    return dir + name;
  };
  // 20,000 records of 16 bytes (over 800 KiB), each at a new address.
  std::string hex;
  for (unsigned r = 0; r < 20000; r++) {
    unsigned at = (r * 16) & 0xFFFF, sum = 16 + (at >> 8) + (at & 0xFF);
    char line[64], *p = line + std::sprintf(line, ":10%04X00", at);
    for (unsigned i = 0; i < 16; i++) {
      unsigned b = (r + i) & 0xFF;
      sum += b;
      p += std::sprintf(p, "%02X", b);
    }
    std::sprintf(p, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += line;
  }
  hex += ":00000001FF\r\n";
  Image from_text, from_file;
  std::string why;
  ASSERT_EQ(load_hex(hex, from_text), "");
  ASSERT_EQ(load_hex_file(put("big.hex", hex), from_file, why), "");
  EXPECT_EQ(why, "");
  EXPECT_EQ(from_file.mem, from_text.mem);
  EXPECT_EQ(from_file.loaded, from_text.loaded);
  // Cut short in a block after the first.
  EXPECT_EQ(load_hex_file(put("cut.hex", hex.substr(0, hex.size() - 14)), from_file, why),
            "no end record (type 01): the file is cut short");
  EXPECT_EQ(load_hex_file(put("long.hex", std::string(1 << 20, '0')), from_file, why),
            "line 1: not an Intel HEX record");
  EXPECT_EQ(load_hex_file(dir + "none.hex", from_file, why), "");
  EXPECT_EQ(why, "No such file or directory");
  std::string bytes;
  EXPECT_EQ(read_file(put("five", "12345"), bytes, 3), "");
  EXPECT_EQ(bytes, "1234");  // one more than the limit: the file is larger
  EXPECT_EQ(read_file(dir + "five", bytes, 5), "");
  EXPECT_EQ(bytes, "12345");
  EXPECT_EQ(read_file("/dev/zero", bytes, 1 << 16), "");
  EXPECT_EQ(bytes.size(), (1u << 16) + 1);
  EXPECT_EQ(read_file(dir, bytes, 1), "Is a directory");
}

// A program file that is a pipe loads, HEX or source: its name is opened
// once. (A reader that opened it again would wait for a writer; the writer
// here comes back to release it, so that the fault shows as a cut-short
// file, not a hang.)
TEST(Loader, ProgramFromAPipe) {
  struct Row {
    const char* name;
    const char* text;
  };
  for (const Row& r : {Row{"pipe.hex", ":03010000C3000138\n:00000001FF\n"},
                       Row{"pipe.asm", "\tORG\t100H\n\tJMP\t100H\n\tEND\n"}}) {
    SCOPED_TRACE(r.name);
    std::string path = ::testing::TempDir() + r.name;
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      std::ofstream(path, std::ios::binary) << r.text;
      while (!done) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ProgramFile f;
    f.name = path;
    Program p = read_program(f);
    done = true;
    writer.join();
    ::unlink(path.c_str());
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.img.mem[0x100], 0xC3);
  }
}

}  // namespace
