// The disassembler against the assembler: every opcode and random images
// disassemble into sources that assemble back to the same bytes, and the
// text of each operand class is what a programmer writes.
#include "sim/disasm.h"

#include <gtest/gtest.h>

#include <random>

#include "support.h"

using namespace morvik;
using namespace morvik::sim;

namespace {

// Disassembles `img`, assembles the text (with -u when `undoc`) and checks
// that the HEX file loads the same bytes at the same addresses and starts
// where the image did.
void round_trip(const Image& img, bool undoc, Model model = Model::i8085) {
  std::string src = disassemble_image(img, undoc, model);
  SCOPED_TRACE(src.substr(0, 2000));
  test::Result r = undoc ? test::assemble_with({"-u"}, src) : test::assemble(src);
  ASSERT_NE(r.out.find("No Errors"), std::string::npos) << r.lst.substr(0, 3000);
  Image back;
  ASSERT_EQ(load_hex(r.hex, back), "");
  for (unsigned a = 0; a < 0x10000; a++) {
    ASSERT_EQ(back.loaded[a], img.loaded[a]) << std::hex << a;
    ASSERT_EQ(back.mem[a], img.mem[a]) << std::hex << a;
  }
  EXPECT_EQ(back.has_start, img.has_start);
  EXPECT_EQ(back.start, img.start);
}

TEST(Disasm, EveryOpcodeRoundTrips) {
  for (bool undoc : {true, false}) {
    SCOPED_TRACE(undoc ? "-u" : "documented only");
    Image img;
    for (unsigned b = 0; b < 256; b++) {
      img.put(static_cast<std::uint16_t>(0x100 + 3 * b), static_cast<std::uint8_t>(b));
      img.put(static_cast<std::uint16_t>(0x101 + 3 * b), 0x34);
      img.put(static_cast<std::uint16_t>(0x102 + 3 * b), 0x01);  // targets inside the image
    }
    img.has_start = true, img.start = 0x100;
    round_trip(img, undoc);
  }
}

// On the 8080 no 8085 opcode is named: each is DB of the bytes the 8080
// runs as its alias, which the comment names, and the source assembles
// without -u to the same bytes.
TEST(Disasm, The8080sSourceHasNo8085Instructions) {
  Image img;
  for (unsigned b = 0; b < 256; b++) {
    img.put(static_cast<std::uint16_t>(0x100 + 3 * b), static_cast<std::uint8_t>(b));
    img.put(static_cast<std::uint16_t>(0x101 + 3 * b), 0x34);
    img.put(static_cast<std::uint16_t>(0x102 + 3 * b), 0x01);
  }
  img.has_start = true, img.start = 0x100;
  round_trip(img, false, Model::i8080);
  // A raw run: CB 03 02 is the 8080's JMP 0203H, and its target gets a label;
  // 20H and 30H are DB where the 8085 names them RIM and SIM.
  Image raw;
  const std::uint8_t prog[] = {0x20, 0x30, 0xCB, 0x06, 0x02, 0x00, 0xDD, 0x00, 0x02, 0xED};
  for (unsigned i = 0; i < sizeof prog; i++)
    raw.put(static_cast<std::uint16_t>(0x200 + i), prog[i]);
  std::string s = disassemble_image(raw, false, Model::i8080);
  for (const char* want :
       {"\tDB\t20H\t; 0200 20  8080: NOP\n", "\tDB\t30H\t; 0201 30  8080: NOP\n",
        "\tDB\t0CBH,06H,02H\t; 0202 CB 06 02  8080: JMP 0206H\n", "L0206:\tDB\t0DDH,00H,02H",
        "  8080: CALL 0200H\n", "\tDB\t0EDH\t; 0209 ED\n"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
  EXPECT_EQ(s.find("RIM"), std::string::npos) << s;
  round_trip(raw, false, Model::i8080);
}

TEST(Disasm, RandomImagesRoundTrip) {
  std::mt19937 rng(18);
  for (int n = 0; n < 40; n++) {
    SCOPED_TRACE(n);
    Image img;
    // A few runs of random bytes, some ending in the middle of an instruction,
    // one at the top of memory; jumps into them give labels.
    for (int run = 0; run < 3; run++) {
      unsigned at = run == 2 ? 0x10000 - 1 - rng() % 8 : rng() % 0x8000 + run * 0x8000;
      unsigned len = 1 + rng() % 300;
      for (unsigned i = 0; i < len && at + i < 0x10000; i++)
        img.put(static_cast<std::uint16_t>(at + i), static_cast<std::uint8_t>(rng()));
    }
    if (n % 2) {  // a start is where the program has bytes
      unsigned a;
      do a = rng() & 0xFFFF;
      while (a == 0 || !img.loaded[a]);
      img.has_start = true, img.start = static_cast<std::uint16_t>(a);
    }
    if (n % 4 == 3)
      round_trip(img, false, Model::i8080);
    else
      round_trip(img, n % 3 != 0);
  }
}

TEST(Disasm, OperandsAsTheAssemblerWritesThem) {
  struct Row {
    std::vector<std::uint8_t> code;
    bool undoc;
    const char* text;
  } rows[] = {
      {{0x7E}, false, "MOV A,M"},
      {{0x70}, false, "MOV M,B"},
      {{0x76}, false, "HLT"},
      {{0x3E, 0xFF}, false, "MVI A,0FFH"},
      {{0x31, 0x00, 0xFE}, false, "LXI SP,0FE00H"},
      {{0xF5}, false, "PUSH PSW"},
      {{0xC1}, false, "POP B"},
      {{0x1A}, false, "LDAX D"},
      {{0x39}, false, "DAD SP"},
      {{0xFF}, false, "RST 7"},
      {{0xDB, 0x10}, false, "IN 10H"},
      {{0xCD, 0x05, 0x00}, false, "CALL 0005H"},
      {{0x20}, false, "RIM"},
      {{0x08}, false, "DB 08H"},
      {{0x08}, true, "DSUB"},
      {{0x10}, true, "ARHL"},
      {{0x18}, true, "RDEL"},
      {{0xED}, true, "LHLX"},
      {{0xD9}, true, "SHLX"},
      {{0xCB}, true, "RSTV"},
      {{0xFD, 0x00, 0x20}, true, "JK 2000H"},
      {{0xDD, 0x00, 0x20}, true, "JNK 2000H"},
      {{0x28, 0x80}, true, "LDHI 80H"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::uint8_t code[3] = {};
    std::copy(r.code.begin(), r.code.end(), code);
    Decoded d = decode(code, r.undoc);
    char buf[DISASM_MAX];
    EXPECT_EQ(std::string(buf, format(d, buf)), r.text);
    if (d.op) {
      EXPECT_EQ(d.length, r.code.size());
    }
  }
}

// The 8080 runs the 8085's own opcodes as aliases, and its trace names them so.
TEST(Disasm, The8080sAliases) {
  struct Row {
    std::uint8_t code[3];
    const char* text;
  } rows[] = {
      {{0x08}, "NOP"},
      {{0x20}, "NOP"},
      {{0x30}, "NOP"},
      {{0xCB, 0x34, 0x12}, "JMP 1234H"},
      {{0xD9}, "RET"},
      {{0xDD, 0x00, 0x20}, "CALL 2000H"},
      {{0xED, 0x00, 0x20}, "CALL 2000H"},
      {{0xFD, 0x00, 0x20}, "CALL 2000H"},
      {{0x76}, "HLT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    char buf[DISASM_MAX];
    EXPECT_EQ(std::string(buf, format(decode_8080(r.code), buf)), r.text);
  }
}

TEST(Disasm, LabelsAtTargetsAndDataAsDb) {
  Image img;
  const std::uint8_t prog[] = {0xC3, 0x05, 0x01, 0x41, 0x42, 0xCD, 0x03, 0x01,
                               0xC3, 0x04, 0x01, 0xC2, 0x00, 0x80, 0x3E};
  for (unsigned i = 0; i < sizeof prog; i++)
    img.put(static_cast<std::uint16_t>(0x100 + i), prog[i]);
  img.has_start = true, img.start = 0x100;
  std::string s = disassemble_image(img, false);
  // 0103 and 0104 are both "MOV B,C"/"MOV B,D" bytes: decoded as instructions
  // from 0100 on, a jump to 0104 lands on an instruction start, one to 8000H
  // leaves the image and keeps its number; the cut-off MVI is a DB.
  EXPECT_NE(s.find("\tJMP     L0105"), std::string::npos) << s;
  EXPECT_NE(s.find("L0105:\tCALL    L0103"), std::string::npos) << s;
  EXPECT_NE(s.find("JNZ     8000H"), std::string::npos) << s;
  EXPECT_NE(s.find("\tDB\t3EH"), std::string::npos) << s;
  EXPECT_NE(s.find("\tEND\t0100H"), std::string::npos) << s;
  round_trip(img, false);
}

}  // namespace
