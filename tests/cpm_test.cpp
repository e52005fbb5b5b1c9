// The CP/M host: names and FCBs as the command processor makes them, the
// console functions, and the file functions on a real folder, each called
// the way a program calls them (CALL 0005H from 0100H), with a name that
// tries to leave the folder among them.
#include "sim/cpm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "support.h"

using namespace morvik::sim;
namespace fs = std::filesystem;

namespace {

TEST(CpmNames, HostNamesMapTo83) {
  struct Row {
    const char* host;
    const char* cpm;  // "" for none
  } rows[] = {
      {"hello.com", "HELLO   COM"},
      {"README", "README     "},
      {"a.b", "A       B  "},
      {"12345678.123", "12345678123"},
      {"123456789.1", ""},
      {"a.long", ""},
      {"two.dots.x", ""},
      {".hidden", ""},
      {"sp ace.txt", ""},
      {"x_y.txt", ""},
      {"q?.txt", ""},
      {"star*.c", ""},
      {"a:b", ""},
      {"tab\t", ""},
      {"caf\xc3\xa9", ""},
      {"$$$.SUB", "$$$     SUB"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(cpm_name(r.host), r.cpm);
  }
}

TEST(CpmNames, FcbsAndTailAsTheCommandProcessorMakesThem) {
  struct Row {
    const char* word;
    const char* fcb;  // drive byte as a digit, then the 11 name bytes
  } rows[] = {
      {"", "0           "},      {"foo.txt", "0FOO     TXT"}, {"b:x", "2X          "},
      {"*.asm", "0????????ASM"}, {"ab*.c*", "0AB??????C??"},  {"toolongname.text", "0TOOLONGNTEX"},
      {"a:.x", "1        X  "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    std::uint8_t f[16];
    std::memset(f, 0x55, sizeof f);
    make_fcb(f, r.word);
    std::string got(1, static_cast<char>('0' + f[0]));
    got.append(reinterpret_cast<char*>(f + 1), 11);
    EXPECT_EQ(got, r.fcb);
    for (int i = 12; i < 16; i++) EXPECT_EQ(f[i], 0) << i;
  }
  std::uint8_t t[130];
  make_tail(t, {"a:foo.c", "Bar"});
  EXPECT_EQ(t[0], 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), 12), " A:FOO.C BAR");
  EXPECT_EQ(t[13], 0);
  make_tail(t, {std::string(200, 'x')});
  EXPECT_EQ(t[0], 127);
}

// A CP/M machine on a fresh folder: `call` runs CALL 0005H at 0100H with the
// function in C and the parameter in DE, and returns A.
class Cpm : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "morvik-cpm-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root = tmpl;
    drive = root / "a";
    fs::create_directory(drive);
  }
  void TearDown() override { fs::remove_all(root); }

  void start(const std::string& input = "") {
    con = std::make_unique<MemoryConsole>(input);
    host = std::make_unique<CpmHost>(cpu, *con, drive.string());
    cpu.set_ports(host.get());
    ASSERT_TRUE(host->boot({}));
  }
  std::uint8_t call(unsigned fn, std::uint16_t de = 0) {
    const std::uint8_t prog[] = {0xCD, 0x05, 0x00, 0x76};  // CALL 0005H / HLT
    std::copy(std::begin(prog), std::end(prog), cpu.mem.begin() + 0x100);
    cpu.reset();  // out of the last call's HLT
    cpu.regs.C = static_cast<std::uint8_t>(fn);
    cpu.regs.D = de >> 8, cpu.regs.E = de & 0xFF;
    cpu.regs.PC = 0x100, cpu.regs.SP = 0xF000;
    EXPECT_EQ(cpu.run(100000), Stop::halted) << "function " << fn;
    EXPECT_TRUE(cpu.regs.PC == 0x103 || cpu.regs.PC == 0x104) << cpu.regs.PC;  // at the HLT
    EXPECT_EQ(cpu.regs.L, cpu.regs.A);
    return cpu.regs.A;
  }
  // An FCB at `at` for `name`, its position at the start.
  void fcb(std::uint16_t at, const char* name) {
    make_fcb(&cpu.mem[at], name);
    std::fill(cpu.mem.begin() + at + 16, cpu.mem.begin() + at + 36, 0);
  }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(drive / name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) {
    return morvik::test::read_file((drive / name).string());
  }
  std::string dma(std::size_t n = 128) {
    return std::string(reinterpret_cast<char*>(&cpu.mem[0x80]), n);
  }

  fs::path root, drive;
  Cpu cpu{Model::i8085};
  std::unique_ptr<MemoryConsole> con;
  std::unique_ptr<CpmHost> host;
};

TEST_F(Cpm, Console) {
  start("x\nabcdefg\bh\n");  // the line: five fit, backspace takes one back
  call(2, 'Q');
  const char msg[] = "Hi$";
  std::copy(msg, msg + 3, cpu.mem.begin() + 0x200);
  call(9, 0x200);
  EXPECT_EQ(call(11), 0xFF);  // a key is ready
  EXPECT_EQ(call(1), 'x');
  EXPECT_EQ(call(1), '\r');  // a line feed reads as a carriage return
  cpu.mem[0x300] = 5;        // the line, at most 5 characters
  call(10, 0x300);
  EXPECT_EQ(cpu.mem[0x301], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&cpu.mem[0x302]), 5), "abcdh");
  EXPECT_EQ(call(11), 0);  // input has ended: no key
  EXPECT_EQ(call(6, 0xFF), 0);
  EXPECT_EQ(call(1), 0x1A);
  EXPECT_EQ(call(12), 0x22);
  // Output as written, echoes included (the input is no terminal).
  EXPECT_EQ(con->out, "QHix\rabcde\b \bh\r");
}

// A console that has no key yet stops the run at the read with PC on the
// call's OUT; run on with a key and the call is made again. BDOS 10 keeps
// what was typed before the wait; the registers of a waiting call stay.
TEST_F(Cpm, ReadsWaitForAKeyWhereTheConsoleHasNoneYet) {
  struct Keys : HostConsole {
    std::string keys, out;
    int get() override { return keys.empty() ? NO_KEY : std::exchange(keys, keys.substr(1))[0]; }
    bool ready() override { return !keys.empty(); }
    using HostConsole::put;
    void put(std::string_view s) override { out.append(s); }
  } keys;
  host = std::make_unique<CpmHost>(cpu, keys, drive.string());
  cpu.set_ports(host.get());
  ASSERT_TRUE(host->boot({}));
  // MVI C,fn / LXI D,de / CALL target / HLT
  auto begin = [&](std::uint8_t fn, std::uint16_t target, std::uint16_t de = 0x300) {
    const std::uint8_t prog[] = {0x0E,
                                 fn,
                                 0x11,
                                 static_cast<std::uint8_t>(de),
                                 static_cast<std::uint8_t>(de >> 8),
                                 0xCD,
                                 static_cast<std::uint8_t>(target),
                                 static_cast<std::uint8_t>(target >> 8),
                                 0x76};
    std::copy(std::begin(prog), std::end(prog), cpu.mem.begin() + 0x100);
    cpu.reset();
    cpu.regs.PC = 0x100, cpu.regs.SP = 0xF000;
    cpu.cycles = cpu.instructions = 0;
  };
  const std::uint16_t conin = CPM_BIOS + 3 * 3;
  struct Row {
    std::uint8_t fn;
    std::uint16_t target, out;  // where the call goes, and the OUT it waits at
  } rows[] = {{1, 5, CPM_BDOS}, {0, conin, conin}};
  for (const Row& row : rows) {
    begin(row.fn, row.target);
    keys.keys = "k";  // typed ahead: no wait, and the counts a wait must not change
    EXPECT_EQ(cpu.run(100000), Stop::halted);
    const std::uint64_t cycles = cpu.cycles, instructions = cpu.instructions;
    begin(row.fn, row.target);
    EXPECT_EQ(cpu.run(100000), Stop::host) << row.fn;
    EXPECT_TRUE(host->waiting);
    EXPECT_EQ(cpu.regs.PC, row.out);
    EXPECT_EQ(cpu.run(100000), Stop::host);  // still no key: it waits again
    keys.keys = "k";
    EXPECT_EQ(cpu.run(100000), Stop::halted);
    EXPECT_FALSE(host->waiting);
    EXPECT_EQ(cpu.regs.A, 'k');
    EXPECT_TRUE(host->failure.empty() && !host->ended);
    EXPECT_EQ(cpu.cycles, cycles);
    EXPECT_EQ(cpu.instructions, instructions);
  }
  EXPECT_EQ(keys.out, "kk");  // BDOS 1 echoes, CONIN does not
  cpu.mem[0x300] = 8;
  begin(10, 5);
  keys.keys = "ab";
  EXPECT_EQ(cpu.run(100000), Stop::host);
  EXPECT_EQ(cpu.regs.C, 10);
  EXPECT_EQ(cpu.regs.de(), 0x300);
  keys.keys = "\bc";
  EXPECT_EQ(cpu.run(100000), Stop::host);
  keys.keys = "d\r";
  EXPECT_EQ(cpu.run(100000), Stop::halted);
  EXPECT_EQ(cpu.mem[0x301], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&cpu.mem[0x302]), 3), "acd");
  EXPECT_EQ(keys.out, "kkab\b \bcd\r");
  // Status calls do not wait.
  begin(11, 5);
  EXPECT_EQ(cpu.run(100000), Stop::halted);
  EXPECT_EQ(cpu.regs.A, 0);
  begin(6, 5, 0x00FF);
  EXPECT_EQ(cpu.run(100000), Stop::halted);
  EXPECT_EQ(cpu.regs.A, 0);
}

TEST_F(Cpm, UnsupportedCallsStopTheRunNamingThem) {
  start();
  const std::uint8_t prog[] = {0x0E, 0x29, 0xCD, 0x05, 0x00, 0x76};  // MVI C,41 / CALL 5 / HLT
  std::copy(std::begin(prog), std::end(prog), cpu.mem.begin() + 0x100);
  cpu.reset();
  cpu.regs.PC = 0x100;
  EXPECT_EQ(cpu.run(100000), Stop::host);
  EXPECT_EQ(host->failure, "BDOS function 41 is not supported (called at 0102H)");
  start();
  const std::uint8_t bios[] = {0xCD, 0x18, 0xFF, 0x76};  // CALL BIOS+24 (HOME)
  std::copy(std::begin(bios), std::end(bios), cpu.mem.begin() + 0x100);
  cpu.reset();
  cpu.regs.PC = 0x100;
  EXPECT_EQ(cpu.run(100000), Stop::host);
  EXPECT_EQ(host->failure, "BIOS HOME is not supported (called at 0100H)");
}

// The reader, punch and list through BDOS and BIOS; without devices the
// reader has ended and nothing is kept.
TEST_F(Cpm, CharacterDevices) {
  struct Devices : CpmDevices {
    std::string in = "rs", punched, listed;
    std::size_t at = 0;
    int reader() override { return at < in.size() ? in[at++] : -1; }
    void punch(std::uint8_t c) override { punched += static_cast<char>(c); }
    void list(std::uint8_t c) override { listed += static_cast<char>(c); }
  } d;
  start();
  EXPECT_EQ(call(3), 0x1A);
  call(5, 'x');
  host->set_devices(&d);
  EXPECT_EQ(call(3), 'r');
  call(4, 'P');
  call(5, 'L');
  // The BIOS's LIST, PUNCH and READER entries, the character in C.
  auto bios = [&](unsigned entry, std::uint8_t c) {
    const std::uint16_t at = static_cast<std::uint16_t>(CPM_BIOS + 3 * entry);
    const std::uint8_t prog[] = {0xCD, static_cast<std::uint8_t>(at & 0xFF),
                                 static_cast<std::uint8_t>(at >> 8), 0x76};
    std::copy(std::begin(prog), std::end(prog), cpu.mem.begin() + 0x100);
    cpu.reset();
    cpu.regs.C = c, cpu.regs.PC = 0x100, cpu.regs.SP = 0xF000;
    EXPECT_EQ(cpu.run(100000), Stop::halted) << entry;
    return cpu.regs.A;
  };
  bios(5, 'l');
  bios(6, 'p');
  EXPECT_EQ(bios(7, 0), 's');
  EXPECT_EQ(bios(7, 0), 0x1A);
  EXPECT_EQ(bios(15, 0), 0xFF);  // LISTST: ready
  EXPECT_EQ(d.punched, "Pp");
  EXPECT_EQ(d.listed, "Ll");
  EXPECT_EQ(con->out, "");
  // The I/O byte is kept at 0003H.
  EXPECT_EQ(call(7), 0);
  call(8, 0x95);
  EXPECT_EQ(cpu.mem[3], 0x95);
  EXPECT_EQ(call(7), 0x95);
}

// The disk calls of a utility that works out free space: the DPB and the
// allocation vector describe a plausible disk on which the folder's files
// take their blocks; the vectors say drive A: only, none read-only.
TEST_F(Cpm, DiskVectorsGiveASaneDisk) {
  put("a.txt", std::string(5000, 'a'));          // 3 blocks of 2 KiB
  put("b.txt", "b");                             // 1
  put("too.long.name", std::string(9000, 'x'));  // not on the drive
  start();
  call(31);
  std::uint16_t dpb = cpu.regs.hl();
  auto word = [&](unsigned at) { return cpu.mem[dpb + at] | cpu.mem[dpb + at + 1] << 8; };
  unsigned bsh = cpu.mem[dpb + 2], blm = cpu.mem[dpb + 3], dsm = word(5), drm = word(7);
  EXPECT_EQ(blm, (1u << bsh) - 1);
  EXPECT_EQ(128u << bsh, CPM_BLOCK_SIZE);
  EXPECT_EQ(cpu.mem[dpb + 4], 0);  // EXM: an extent is 16 KiB, as the host counts them
  EXPECT_EQ(drm, 511u);
  // The directory's blocks are the AL0/AL1 bits: 512 entries of 32 bytes.
  unsigned al = cpu.mem[dpb + 9] << 8 | cpu.mem[dpb + 10], dir_blocks = 0;
  for (; al & 0x8000; al <<= 1) dir_blocks++;
  EXPECT_EQ(dir_blocks * CPM_BLOCK_SIZE, (drm + 1) * 32);
  EXPECT_GT(dpb, CPM_BDOS);  // above the program's memory
  call(27);
  std::uint16_t alv = cpu.regs.hl();
  EXPECT_GT(alv, CPM_BDOS);
  EXPECT_TRUE(alv >= dpb + 15 || alv + (dsm + 1) / 8 <= dpb);
  unsigned free = 0;
  for (unsigned b = 0; b <= dsm; b++) free += !(cpu.mem[alv + b / 8] & (0x80 >> (b % 8)));
  EXPECT_EQ(free, dsm + 1 - dir_blocks - 4);
  put("c.txt", std::string(4096, 'c'));  // seen at the next call
  call(27);
  unsigned now = 0;
  for (unsigned b = 0; b <= dsm; b++) now += !(cpu.mem[alv + b / 8] & (0x80 >> (b % 8)));
  EXPECT_EQ(now, free - 2);
  EXPECT_EQ(call(24), 1);  // login vector: A: only
  EXPECT_EQ(cpu.regs.hl(), 1);
  EXPECT_EQ(call(25), 0);
  EXPECT_EQ(call(28), 0);
  call(29);
  EXPECT_EQ(cpu.regs.hl(), 0);
  fcb(0x5C, "A.TXT");
  EXPECT_EQ(call(30, 0x5C), 0);
  fcb(0x5C, "NONE.TXT");
  EXPECT_EQ(call(30, 0x5C), 0xFF);
  EXPECT_EQ(call(37, 1), 0);
}

TEST_F(Cpm, WriteThenReadSequential) {
  start();
  fcb(0x5C, "new.txt");
  EXPECT_EQ(call(22, 0x5C), 0);  // make
  for (int rec = 0; rec < 3; rec++) {
    std::fill(cpu.mem.begin() + 0x80, cpu.mem.begin() + 0x100, 'a' + rec);
    EXPECT_EQ(call(21, 0x5C), 0);
  }
  EXPECT_EQ(cpu.mem[0x5C + 32], 3);  // CR moved on
  EXPECT_EQ(call(16, 0x5C), 0);
  EXPECT_EQ(get("new.txt"), std::string(128, 'a') + std::string(128, 'b') + std::string(128, 'c'));

  // A file of 130 bytes: two records, the second padded with 1AH.
  put("Short.Txt", std::string(130, 'z'));
  fcb(0x5C, "SHORT.TXT");
  EXPECT_EQ(call(15, 0x5C), 0);
  EXPECT_EQ(cpu.mem[0x5C + 15], 2);  // RC: records in the extent
  EXPECT_EQ(call(20, 0x5C), 0);
  EXPECT_EQ(dma(), std::string(128, 'z'));
  EXPECT_EQ(call(20, 0x5C), 0);
  EXPECT_EQ(dma(), "zz" + std::string(126, '\x1A'));
  EXPECT_EQ(call(20, 0x5C), 1);  // end of file
  fcb(0x5C, "NONE.TXT");
  EXPECT_EQ(call(15, 0x5C), 0xFF);
}

TEST_F(Cpm, SequentialReadCrossesExtents) {
  std::string data;
  for (int i = 0; i < 20000; i++) data += static_cast<char>(i * 7 % 251);
  put("big.dat", data);
  start();
  fcb(0x5C, "BIG.DAT");
  ASSERT_EQ(call(15, 0x5C), 0);
  EXPECT_EQ(cpu.mem[0x5C + 15], 128);  // the first extent is full
  std::string read;
  int records = 0;
  while (call(20, 0x5C) == 0 && records < 1000) read += dma(), records++;
  EXPECT_EQ(records, 157);  // 20000 bytes: 156 records and a part
  EXPECT_EQ(read, data + std::string(157 * 128 - 20000, '\x1A'));
  EXPECT_EQ(cpu.mem[0x5C + 12], 1);   // EX: the second extent
  EXPECT_EQ(cpu.mem[0x5C + 32], 29);  // CR: 157 - 128
  EXPECT_EQ(cpu.mem[0x5C + 15], 29);  // RC of that extent
}

TEST_F(Cpm, RandomAccessAndSize) {
  put("data.bin", std::string(128, 'p') + std::string(128, 'q') + std::string(5, 'r'));
  start();
  fcb(0x5C, "DATA.BIN");
  EXPECT_EQ(call(35, 0x5C), 0);
  EXPECT_EQ(cpu.mem[0x5C + 33], 3);
  EXPECT_EQ(call(15, 0x5C), 0);
  cpu.mem[0x5C + 33] = 1;
  EXPECT_EQ(call(33, 0x5C), 0);
  EXPECT_EQ(dma(), std::string(128, 'q'));
  EXPECT_EQ(call(20, 0x5C), 0);  // sequential goes on from the random record
  EXPECT_EQ(dma(), std::string(128, 'q'));
  cpu.mem[0x5C + 33] = 9;
  EXPECT_EQ(call(33, 0x5C), 1);  // unwritten
  std::fill(cpu.mem.begin() + 0x80, cpu.mem.begin() + 0x100, 's');
  cpu.mem[0x5C + 33] = 4;
  EXPECT_EQ(call(34, 0x5C), 0);
  EXPECT_EQ(call(16, 0x5C), 0);
  std::string d = get("data.bin");
  ASSERT_EQ(d.size(), 640u);
  EXPECT_EQ(d.substr(512), std::string(128, 's'));
  EXPECT_EQ(d.substr(261, 251), std::string(251, '\0'));  // the gap reads as zeros
}

TEST_F(Cpm, SearchDeleteRename) {
  put("b.txt", "1");
  put("a.txt", "2");
  put("c.asm", "3");
  put("too.long.name", "4");
  fs::create_directory(drive / "sub.txt");
  start();
  auto listed = [&](const char* pattern) {
    fcb(0x5C, pattern);
    std::string names;
    for (std::uint8_t a = call(17, 0x5C); a != 0xFF; a = call(18, 0x5C)) {
      EXPECT_EQ(a, 0);
      names += std::string(reinterpret_cast<char*>(&cpu.mem[0x81]), 11) + "|";
    }
    return names;
  };
  EXPECT_EQ(listed("*.TXT"), "A       TXT|B       TXT|");  // not the folder
  EXPECT_EQ(listed("*.*"), "A       TXT|B       TXT|C       ASM|");
  fcb(0x5C, "B.TXT");
  fcb(0x6C, "D.TXT");  // the new name at FCB+16
  EXPECT_EQ(call(23, 0x5C), 0);
  EXPECT_TRUE(fs::exists(drive / "d.txt"));
  EXPECT_FALSE(fs::exists(drive / "b.txt"));
  fcb(0x5C, "A.TXT");
  fcb(0x6C, "D.TXT");
  EXPECT_EQ(call(23, 0x5C), 0xFF);  // the new name exists
  fcb(0x5C, "*.TXT");
  EXPECT_EQ(call(19, 0x5C), 0);
  EXPECT_EQ(listed("*.*"), "C       ASM|");
  fcb(0x5C, "*.TXT");
  EXPECT_EQ(call(19, 0x5C), 0xFF);  // nothing left to delete
}

// Any function with any parameter, over memory of random bytes and FCBs
// that name files, wildcards and paths: the host neither fails nor writes
// outside its folder.
TEST_F(Cpm, RandomCallsStayInTheFolder) {
  put("one.txt", std::string(300, '1'));
  put("two.dat", "2");
  std::ofstream(root / "outside.txt") << "x";
  start("some input\n");
  std::mt19937 rng(5);
  for (auto& b : cpu.mem) b = static_cast<std::uint8_t>(rng());
  const char* names[] = {"ONE.TXT", "TWO.DAT",       "NEW.TXT", "*.*",
                         "?NE.TXT", "../OUTSIDETXT", "A/B",     ""};
  for (int i = 0; i < 3000; i++) {
    ASSERT_TRUE(host->boot({}));  // the entries again, over what a DMA address may have hit
    std::uint16_t de = static_cast<std::uint16_t>(0x200 + rng() % 0xEC00);
    for (int k = 0; k < 48; k++) cpu.mem[de + k] = static_cast<std::uint8_t>(rng());
    if (rng() % 2) {  // a name, with the rest of the FCB as it is
      std::string n = names[rng() % std::size(names)];
      if (n.find('/') != std::string::npos)
        n.resize(11, ' '), std::copy(n.begin(), n.end(), &cpu.mem[de + 1]);
      else
        make_fcb(&cpu.mem[de], n);
    }
    const std::uint8_t prog[] = {0xCD, 0x05, 0x00, 0x76};
    std::copy(std::begin(prog), std::end(prog), cpu.mem.begin() + 0x100);
    cpu.reset();
    cpu.regs.C = static_cast<std::uint8_t>(rng() % 3 ? rng() % 41 : rng());
    cpu.regs.D = de >> 8, cpu.regs.E = de & 0xFF;
    cpu.regs.PC = 0x100, cpu.regs.SP = 0xFC00;
    Stop s = cpu.run(100000);
    EXPECT_TRUE(s == Stop::halted || s == Stop::host || s == Stop::budget);
    host->failure.clear(), host->ended = false;
  }
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(root)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<std::string>{"a", "outside.txt"}));
  EXPECT_EQ(morvik::test::read_file((root / "outside.txt").string()), "x");
}

TEST_F(Cpm, NamesCannotLeaveTheFolder) {
  std::ofstream(root / "secret.txt") << "outside";
  fs::create_symlink(root / "secret.txt", drive / "link.txt");
  start();
  // FCB names with path characters: not CP/M names, so nothing opens or is made.
  const char* raw[] = {"../SECRETTXT", "..      TXT", "/ETC/PASSWD", "A/B     TXT"};
  for (const char* name : raw) {
    SCOPED_TRACE(name);
    fcb(0x5C, "");
    std::string n = name;
    n.resize(11, ' ');
    std::copy(n.begin(), n.end(), cpu.mem.begin() + 0x5D);
    EXPECT_EQ(call(15, 0x5C), 0xFF);
    EXPECT_EQ(call(22, 0x5C), 0xFF);
    EXPECT_EQ(call(35, 0x5C), 0xFF);
  }
  // A link in the folder to a file outside it is not seen.
  fcb(0x5C, "LINK.TXT");
  EXPECT_EQ(call(15, 0x5C), 0xFF);
  fcb(0x5C, "*.*");
  EXPECT_EQ(call(17, 0x5C), 0xFF);
  EXPECT_EQ(call(19, 0x5C), 0xFF);
  // Making it does not write through the link either.
  fcb(0x5C, "LINK.TXT");
  EXPECT_EQ(call(22, 0x5C), 0xFF);
  EXPECT_EQ(morvik::test::read_file((root / "secret.txt").string()), "outside");
  EXPECT_EQ(std::vector<std::string>({"a", "secret.txt"}), [&] {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(root)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }());
}

}  // namespace
