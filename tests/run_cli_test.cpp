// morvik-run and morvik-dis through the real executables: statuses, the
// CP/M and board hosts, --poke, --regs, --dump, --trace, --irq, the
// published CPU tests, and the disassembly assembled back. Each run gets a
// fresh folder as its working directory, standard input from a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/cli.h"
#include "sim/loader.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
const std::string kSource = MORVIK_SOURCE_DIR;
const std::string kCpuTests = kSource + "/../shared/cpu-tests";

struct Outcome {
  std::string out, err;
  int status = -1;
};

class Folder {
 public:
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "morvik-run-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  ~Folder() { fs::remove_all(dir); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    return morvik::test::read_file((dir / name).string());
  }

  // Runs `exe` with `args` in the folder, `input` as standard input. With
  // `sigint`, SIGINT is sent once the run has written to standard output
  // (so it surely has started), and standard input is a pipe that stays
  // open and empty. With `merged`, standard error is standard output's
  // file (`out` holds both); `out_path` is where standard output goes
  // instead of a file in the folder.
  Outcome run(const std::string& exe, const Args& args, const std::string& input = "",
              bool sigint = false, bool merged = false, const std::string& out_path = "") const {
    put(".stdin", input);
    int held[2] = {-1, -1};
    if (sigint && ::pipe(held) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> v = {exe};
    v.insert(v.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : v) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string in = (dir / ".stdin").string(), out = (dir / ".stdout").string(),
                err = (dir / ".stderr").string();
    fs::remove(out);  // a run's output never seen as the last one's
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(sigint ? held[0] : ::open(in.c_str(), O_RDONLY), 0);
      if (sigint) ::close(held[1]);
      ::dup2(
          ::open((out_path.empty() ? out : out_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
          1);
      if (merged)
        ::dup2(1, 2);
      else
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (sigint) {
      ::close(held[0]);
      auto written = [&] {
        std::error_code ec;
        auto n = fs::file_size(out, ec);
        return !ec && n > 0;
      };
      for (int waited = 0; waited < 2000 && !written(); waited++) ::usleep(5000);
      ::kill(pid, SIGINT);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    if (sigint) ::close(held[1]);
    Outcome r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = out_path.empty() ? get(".stdout") : "";
    r.err = merged ? "" : get(".stderr");
    return r;
  }
  Outcome run(const Args& args, const std::string& input = "") const {
    return run(MORVIK_RUN_EXE, args, input);
  }
  fs::path dir;
};

std::string example(const std::string& name) { return kSource + "/examples/" + name; }

TEST(RunCli, ManualPagesListTheOptions) {
  struct Row {
    const char* page;
    const morvik::OptionTable& table;
    std::string help;
  } rows[] = {{"morvik-run.1", morvik::sim::run_options, morvik::sim::run_help_text()},
              {"morvik-dis.1", morvik::sim::dis_options, morvik::sim::dis_help_text()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.page);
    std::vector<std::string> heads;
    for (const morvik::OptionRow* o = r.table.begin; o != r.table.end; o++) {
      heads.push_back(morvik::option_head(*o));
      EXPECT_NE(r.help.find("\n  " + heads.back()), std::string::npos) << o->name;
    }
    EXPECT_EQ(morvik::test::man_page_options(kSource + "/doc/" + r.page), heads);
  }
}

// A board program that prints on port 1 and halts; LOOP never ends.
const char* const kPrint = "\tMVI\tA,'K'\n\tOUT\t1\n\tHLT\n\tEND\n";
const char* const kLoop = "\tORG\t100H\nLOOP:\tJMP\tLOOP\n\tEND\tLOOP\n";
const char* const kBad = "\tNOP\n\tMVI\tQ,1\n\tEND\n";
// CP/M: print the command tail through BDOS 2, then RET to end the run.
const char* const kTail =
    "\tORG\t100H\n\tLXI\tH,80H\n\tMOV\tB,M\nNEXT:\tINX\tH\n\tMOV\tE,M\n\tMVI\tC,2\n\tPUSH\tH\n"
    "\tPUSH\tB\n\tCALL\t5\n\tPOP\tB\n\tPOP\tH\n\tDCR\tB\n\tJNZ\tNEXT\n\tRET\n\tEND\n";
// CP/M: function 41, which no CP/M 2.2 has.
const char* const kNoSuchCall = "\tORG\t100H\n\tMVI\tC,41\n\tCALL\t5\n\tRET\n\tEND\n";
// CP/M: a reader byte to the console and to the punch, "L" and a line end listed.
const char* const kDevices =
    "\tORG\t100H\n\tMVI\tC,3\n\tCALL\t5\n\tPUSH\tPSW\n\tMOV\tE,A\n\tMVI\tC,2\n\tCALL\t5\n"
    "\tPOP\tPSW\n\tMOV\tE,A\n\tMVI\tC,4\n\tCALL\t5\n\tMVI\tE,'L'\n\tMVI\tC,5\n\tCALL\t5\n"
    "\tMVI\tE,0AH\n\tMVI\tC,5\n\tCALL\t5\n\tRET\n\tEND\n";
// CP/M: console status (function 11) plus '0' as a character: '0' for no
// key, '/' (0FFH + '0') for a key.
const char* const kStatus =
    "\tORG\t100H\n\tMVI\tC,11\n\tCALL\t5\n\tADI\t'0'\n\tMOV\tE,A\n"
    "\tMVI\tC,2\n\tCALL\t5\n\tRET\n\tEND\n";
const char* const kEcho =
    "NEXT:\tIN\t1\n\tCPI\t1AH\n\tJZ\tDONE\n\tOUT\t1\n\tJMP\tNEXT\nDONE:\tHLT\n\tEND\n";

TEST(RunCli, StatusesAndReports) {
  struct Row {
    Args args;
    std::string input;
    int status;
    std::string out;  // the whole of standard output
    std::string err;  // a part of standard error ("" for none at all)
  } rows[] = {
      {{"--console=1", "print.asm"}, "", 0, "K", ""},
      // A board reads no words after FILE, and starts where the program
      // begins only when told.
      {{"--console=1", "print.asm", "x"},
       "",
       0,
       "K",
       "note: a bare board has no command line: 'x'"},
      {{"org.asm"},
       "",
       0,
       "",
       "note: nothing is loaded at the start 0000H, the program begins at 0100H (END 0100H in "
       "the source, or --start=0100H); --cpm runs it as a CP/M program"},
      {{"--start=100H", "org.asm"}, "", 0, "", ""},
      // Without --console the output went nowhere: a note names the port.
      {{"print.asm"},
       "",
       0,
       "",
       "morvik-run: note: the program wrote to port 01H, which is not wired; --console=01H"},
      {{"--console=1", "echo.asm"}, "hi\n", 0, "hi\n", ""},
      {{"--poke=2050H=5,7", "--regs", "--dump=2050H-2053H", example("add.asm")},
       "",
       0,
       "A=0C B=00 C=00 D=00 E=00 H=20 L=53 SP=0000 PC=2011 F=04 S=0 Z=0 K=0 AC=0 P=1 V=0 CY=0\n"
       "2050  05 07 0C 00" +
           std::string(38, ' ') + "....\n",
       ""},
      {{"--poke=2050H=0C8H,2050H=0FFH,2", "--cpu=8080", "--regs", "--stats", example("add.asm")},
       "",
       0,
       "A=01 B=00 C=01 D=00 E=00 H=20 L=53 SP=0000 PC=2011 F=03 S=0 Z=0 AC=0 P=0 CY=1\n"
       "12 instructions, 82 T-states, 0.000041 s at 2 MHz\n",
       ""},
      {{"--console=1", "--regs", "print.asm"},
       "",
       0,
       "K\nA=4B B=00 C=00 D=00 E=00 H=00 L=00 SP=0000 PC=0005 F=00 S=0 Z=0 K=0 AC=0 P=0 V=0 CY=0\n",
       ""},
      {{"--console=1", "--irq=1000:RST7.5", "--irq=2000:RST7.5", "--irq=3000:RST7.5",
        example("ticks.asm")},
       "",
       0,
       "*** done\r\n",
       ""},
      // A source's INCL files come from disk, through -I and, with --mac, MACLIB.
      {{"--console=1", "-I", "inc", "incl.asm"}, "", 0, "I", ""},
      {{"--cpm", "--mac", "maclib.asm"}, "", 0, "M", ""},
      {{"--max-cycles=100", "loop.asm"}, "", 4, "", "stopped at PC=0100H after 100 T-states"},
      {{"bad.asm"}, "", 1, "", "bad.asm:2:6: error:"},
      {{"--nosuch", "print.asm"}, "", 2, "", "unrecognized option '--nosuch'"},
      {{"--cpu=8086", "print.asm"}, "", 2, "", "invalid value '8086' for --cpu"},
      {{"--poke=2050H", "print.asm"}, "", 2, "", "invalid value '2050H' for --poke"},
      {{"--dump=10H-5", "print.asm"}, "", 2, "", "invalid value '10H-5' for --dump"},
      {{"--max-cycles=18446744073709551616", "print.asm"}, "", 2, "", "invalid value"},
      {{"--max-cycles=+5", "print.asm"}, "", 2, "", "invalid value '+5' for --max-cycles"},
      {{"--clock=1e-300", "--stats", "print.asm"}, "", 2, "", "invalid value '1e-300'"},
      {{"--clock=0x10", "--stats", "print.asm"}, "", 2, "", "invalid value '0x10' for --clock"},
      {{"--stats", "--clock=0.001", "print.asm"},
       "",
       0,
       "3 instructions, 22 T-states, 0.022000 s at 0.001 MHz\n",
       "note: the program wrote to port 01H"},
      // No output of the run replaces its program.
      {{"--trace=print.asm", "print.asm"}, "", 2, "", "'print.asm' is the program file itself"},
      {{"--cpm", "--list=./tail.asm", "tail.asm"}, "", 2, "", "is the program file itself"},
      {{"--trace=inc", "print.asm"}, "", 2, "", "cannot write the trace file inc: Is a directory"},
      {{"--cpm", "--trace=x.txt", "--list=x.txt", "tail.asm"},
       "",
       2,
       "",
       "'x.txt' is named for two"},
      {{"--cpm", "--trace=/dev/null", "--list=/dev/null", "tail.asm", "x"}, "", 0, " X", ""},
      {{"--cpm", "--reader=r.txt", "--punch=./r.txt", "devices.asm"},
       "",
       2,
       "",
       "'./r.txt' is named for two files of the run"},
      {{"-Dx=(", "print.asm"}, "", 1, "", "morvik-run: Illegal -D Value '('\n"},
      {{"--trace"}, "", 2, "", "no program file given"},
      {{"missing.hex"}, "", 2, "", "cannot read missing.hex"},
      {{"missing.asm"}, "", 2, "", "cannot read missing.asm"},
      {{"inc"}, "", 2, "", "cannot read inc: Is a directory"},
      {{"inc.hex"}, "", 2, "", "cannot read inc.hex: Is a directory"},
      // Files that read but hold no program for the machine.
      {{"noend.hex"},
       "",
       2,
       "",
       "morvik-run: noend.hex: no end record (type 01): the file is cut short\n"},
      {{"empty.com"}, "", 2, "", "morvik-run: empty.com: no bytes to load: nothing to run\n"},
      {{"big.com"}, "", 2, "", "big.com: too large for CP/M's memory (more than the 64768 bytes"},
      // 0100H to FDFFH: NOPs up to the BDOS entry, whose function 0 ends the run.
      {{"tpa.com"}, "", 0, "", ""},
      {{"tpa1.com"}, "", 2, "", "tpa1.com: too large for CP/M's memory"},
      {{"--load=0", "big.com"}, "", 2, "", "big.com: larger than the 64 KiB of memory"},
      // Devices that never end are read only as far as they must be.
      {{"--load=0", "/dev/zero"}, "", 2, "", "/dev/zero: larger than the 64 KiB of memory"},
      {{"zero.hex"}, "", 2, "", "zero.hex: line 1: not an Intel HEX record"},
      {{"zero.com"}, "", 2, "", "zero.com: too large for CP/M's memory"},
      // A HEX file as CP/M writes it: CR LF, lower case, 1AH to the end of its record.
      {{"--console=1", "cpm.hex"}, "", 0, "K", ""},
      {{"--cpm", "nosuch.asm"}, "", 3, "", "BDOS function 41 is not supported (called at 0102H)"},
      // The reader has ended (1AH), the punch drops, the list is standard error.
      {{"--cpm", "devices.asm"}, "", 0, "\x1A", "L\n"},
      {{"--cpm", "--reader=r.txt", "--punch=p.txt", "--list=l.txt", "devices.asm"}, "", 0, "R", ""},
      {{"--cpm", "--reader=none.txt", "devices.asm"},
       "",
       2,
       "",
       "the reader file none.txt does not open: No such file or directory"},
      {{"--cpm", "--reader=inc", "devices.asm"},
       "",
       2,
       "",
       "the reader file inc does not open: Is a directory"},
      {{"--cpm", "tail.asm", "a:foo.t*", "Bar"}, "", 0, " A:FOO.T* BAR", ""},
      {{"--cpm", "--dump=5CH-6BH", "tail.asm", "a:foo.t*"},
       "",
       0,
       " A:FOO.T*\n005C  01 46 4F 4F 20 20 20 20 20 54 3F 3F 00 00 00 00  .FOO     T??....\n",
       ""},
      {{"--cpm", "status.asm"}, "", 0, "0", ""},  // standard input has ended
      {{"--cpm", "status.asm"}, "x", 0, "/", ""},
      {{"--cpm", "--drive=nowhere", "status.asm"},
       "",
       2,
       "",
       "the drive folder nowhere does not open: No such file or directory"},
      // The options end at FILE: what follows is the program's.
      {{"--cpm", "tail.asm", "--regs"}, "", 0, " --REGS", ""},
  };
  Folder f;
  f.put("print.asm", kPrint);
  f.put("loop.asm", kLoop);
  f.put("bad.asm", kBad);
  f.put("tail.asm", kTail);
  f.put("org.asm", "\tORG\t100H\n\tHLT\n\tEND\n");
  f.put("nosuch.asm", kNoSuchCall);
  f.put("devices.asm", kDevices);
  f.put("r.txt", "R");
  f.put("echo.asm", kEcho);
  f.put("status.asm", kStatus);
  fs::create_directory(f.dir / "inc");
  fs::create_directory(f.dir / "inc.hex");
  f.put("inc/char.inc", "CH\tEQU\t'I'\n");
  f.put("noend.hex", ":010000007689\n");
  f.put("empty.com", "");
  f.put("big.com", std::string(0x10001, 0));
  f.put("tpa.com", std::string(0xFD00, 0));
  f.put("tpa1.com", std::string(0xFD01, 0));
  f.put("cpm.hex", ":050000003E4BD3017628\r\n:00000001ff\x1A\x1A\x1A");
  fs::create_symlink("/dev/zero", f.dir / "zero.hex");
  fs::create_symlink("/dev/zero", f.dir / "zero.com");
  f.put("incl.asm", "\tINCL\t'char.inc'\n\tMVI\tA,CH\n\tOUT\t1\n\tHLT\n\tEND\n");
  f.put("CONOUT.LIB", "PUTC\tMACRO\tCH\n\tMVI\tE,CH\n\tMVI\tC,2\n\tCALL\t5\n\tENDM\n");
  f.put("maclib.asm", "\tMACLIB\tconout\n\tORG\t100H\n\tPUTC\t'M'\n\tRET\n\tEND\n");
  for (const Row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Outcome o = f.run(r.args, r.input);
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.out, r.out);
    if (r.err.empty())
      EXPECT_EQ(o.err, "");
    else
      EXPECT_NE(o.err.find(r.err), std::string::npos) << o.err;
  }
  EXPECT_EQ(f.get("p.txt"), "R");
  EXPECT_EQ(f.get("l.txt"), "L\n");
}

TEST(RunCli, CtrlCStopsCleanly) {
  Folder f;
  f.put("loop.asm", kLoop);
  // Reads a line with BDOS 10 from an input that never comes.
  f.put("wait.asm", "\tORG\t100H\n\tMVI\tC,10\n\tLXI\tD,200H\n\tCALL\t5\n\tRET\n\tEND\n");
  struct Row {
    Args args;
    std::string err;
  } rows[] = {
      // The trace on standard output tells that the run is under way.
      {{"--trace", "--regs", "loop.asm"}, "morvik-run: interrupted at PC=0100H after "},
      {{"--trace", "--cpm", "wait.asm"}, "morvik-run: interrupted at PC="},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.back());
    Outcome o = f.run(MORVIK_RUN_EXE, r.args, "", true);
    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(o.err.compare(0, r.err.size(), r.err), 0) << o.err;
    if (r.args[1] == "--regs") {  // the reports still come, after the trace
      std::size_t last = o.out.rfind('\n', o.out.size() - 2);
      EXPECT_EQ(o.out.compare(last + 1, 5, "A=00 "), 0) << o.out.substr(last + 1);
    }
  }
}

// A message that ends a run comes after all the program wrote, on a line
// of its own where the two share a file: the console's unfinished line and
// the list's, which goes to standard error itself. Standard output alone
// keeps exactly what the program wrote.
TEST(RunCli, StopMessagesFollowTheProgramsOutput) {
  Folder f;
  // "abc" on the console, "L" listed, neither line ended; then function 41.
  f.put("part.asm",
        "\tORG\t100H\n\tLXI\tD,MSG\n\tMVI\tC,9\n\tCALL\t5\n\tMVI\tE,'L'\n\tMVI\tC,5\n"
        "\tCALL\t5\n\tMVI\tC,41\n\tCALL\t5\n\tRET\nMSG:\tDB\t'abc$'\n\tEND\n");
  f.put("spin.asm", "\tMVI\tA,'K'\n\tOUT\t1\nSPIN:\tJMP\tSPIN\n\tEND\n");
  const std::string unsupported = "BDOS function 41 is not supported (called at 0111H)\n";
  struct Row {
    Args args;
    bool merged;
    std::string out, err;  // err: its start
  } rows[] = {
      {{"--cpm", "part.asm"}, true, "abcL\nmorvik-run: " + unsupported, ""},
      {{"--cpm", "part.asm"}, false, "abc", "L\nmorvik-run: " + unsupported},
      {{"--cpm", "--list=l.txt", "part.asm"}, true, "abc\nmorvik-run: " + unsupported, ""},
      {{"--cpm", "--list=l.txt", "part.asm"}, false, "abc", "morvik-run: " + unsupported},
      {{"--console=1", "--max-cycles=100", "spin.asm"}, false, "K", "morvik-run: stopped at"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[1] + (r.merged ? " merged" : ""));
    Outcome o = f.run(MORVIK_RUN_EXE, r.args, "", false, r.merged);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.err.compare(0, r.err.size(), r.err), 0) << o.err;
  }
  Outcome o =
      f.run(MORVIK_RUN_EXE, {"--console=1", "--max-cycles=100", "spin.asm"}, "", false, true);
  EXPECT_EQ(o.out.compare(0, 24, "K\nmorvik-run: stopped at"), 0) << o.out;
}

// Outputs on a full disk: each failure names its output and why, with
// status 5 (morvik-run) or 2 (morvik-dis), and a device is never removed.
TEST(RunCli, FullDiskIsReported) {
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    GTEST_SKIP() << "no /dev/full on this machine: full-disk test skipped";
  Folder f;
  f.put("print.asm", kPrint);
  f.put("devices.asm", kDevices);
  const std::string full = ": No space left on device\n";
  struct Row {
    std::string exe;
    Args args;
    bool stdout_full;
    int status;
    std::string err;  // the end of standard error
  } rows[] = {
      {MORVIK_RUN_EXE,
       {"--trace=/dev/full", "print.asm"},
       false,
       5,
       "cannot write the trace file /dev/full" + full},
      {MORVIK_RUN_EXE,
       {"--cpm", "--punch=/dev/full", "devices.asm"},
       false,
       5,
       "cannot write the punch file /dev/full" + full},
      {MORVIK_RUN_EXE,
       {"--cpm", "--list=/dev/full", "devices.asm"},
       false,
       5,
       "cannot write the list file /dev/full" + full},
      {MORVIK_RUN_EXE,
       {"--console=1", "--trace", "print.asm"},
       true,
       5,
       "cannot write standard output" + full},
      {MORVIK_RUN_EXE, {"--help"}, true, 5, "cannot write standard output" + full},
      {MORVIK_DIS_EXE, {"print.asm"}, true, 2, "cannot write standard output" + full},
      {MORVIK_DIS_EXE, {"--version"}, true, 2, "cannot write standard output" + full},
      {MORVIK_DIS_EXE, {"-o", "/dev/full", "print.asm"}, false, 2, "cannot write /dev/full" + full},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args.back());
    Outcome o = f.run(r.exe, r.args, "", false, false, r.stdout_full ? "/dev/full" : "");
    EXPECT_EQ(o.status, r.status);
    ASSERT_GE(o.err.size(), r.err.size()) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - r.err.size()), r.err) << o.err;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

TEST(RunCli, HexComAndRawFilesStartWhereTheySay) {
  Folder f;
  ASSERT_EQ(f.run(MORVIK_EXE, {"-o", "hello.hex", "-b", "hello.bin", example("hello.asm")}).status,
            0);
  ASSERT_EQ(f.run(MORVIK_EXE, {"-b", "cpmhello.com", example("cpmhello.asm")}).status, 0);
  struct Row {
    Args args;
    std::string out;
  } rows[] = {
      {{"--console=10H", "hello.hex"}, "Hello, world\r\n"},  // from the END address, 0100H
      {{"--console=10H", "--load=100H", "--start=100H", "hello.bin"}, "Hello, world\r\n"},
      // From 0, through empty memory (NOPs), into the program.
      {{"--console=10H", "--load=100H", "hello.bin"}, "Hello, world\r\n"},
      {{"cpmhello.com"}, "Hello from CP/M\r\n"},
      {{"--cpm", example("cpmhello.asm")}, "Hello from CP/M\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.back());
    Outcome o = f.run(r.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, r.out);
  }
}

TEST(RunCli, TraceLines) {
  Folder f;
  f.put("t.asm", "\tMVI\tA,5\n\tADI\t0FBH\n\tHLT\n\tEND\n");
  const std::string want =
      "         0 0000 3E 05     MVI A,05H       A=00 BC=0000 DE=0000 HL=0000 SP=0000 F=--.-.-.-\n"
      "         7 0002 C6 FB     ADI 0FBH        A=05 BC=0000 DE=0000 HL=0000 SP=0000 F=--.-.-.-\n"
      "        14 0004 76        HLT             A=00 BC=0000 DE=0000 HL=0000 SP=0000 F=-Z.A.P.C\n";
  Outcome o = f.run({"--cpu=8080", "--trace", "t.asm"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, want);
  o = f.run({"--cpu=8080", "--trace=t.trc", "--stats", "--clock=1", "t.asm"});
  EXPECT_EQ(o.out, "3 instructions, 21 T-states, 0.000021 s at 1 MHz\n");
  EXPECT_EQ(f.get("t.trc"), want);
  // In order with the program's output.
  f.put("p.asm", kPrint);
  o = f.run({"--console=1", "--trace", "p.asm"});
  EXPECT_NE(o.out.find("OUT 01H         A=4B BC=0000 DE=0000 HL=0000 SP=0000 F=----.---\nK"),
            std::string::npos)
      << o.out;
}

TEST(RunCli, InterruptsAtTheirTimes) {
  // Each vector prints its name; the main loop prints '.' after each wake.
  const char* src =
      "\tORG\t0\n\tJMP\tSTART\n\tORG\t8\n\tMVI\tA,'I'\n\tJMP\tSHOW\n\tORG\t24H\n\tMVI\tA,'T'\n"
      "\tJMP\tSHOW\n\tORG\t2CH\n\tMVI\tA,'5'\n\tJMP\tSHOW\n\tORG\t34H\n\tMVI\tA,'6'\n\tJMP\tSHOW\n"
      "\tORG\t3CH\n\tMVI\tA,'7'\n\tJMP\tSHOW\nSHOW:\tOUT\t1\n\tEI\n\tRET\n"
      "START:\tLXI\tSP,1000H\n\tMVI\tA,MASK\n\tSIM\n\tEI\nWAIT:\tHLT\n\tMVI\tA,'.'\n\tOUT\t1\n"
      "\tJMP\tWAIT\n\tEND\n";
  struct Row {
    Args args;
    std::string out;
  } rows[] = {
      {{"-DMASK=8", "--irq=100:RST7.5"}, "7."},
      {{"-DMASK=8", "--irq=300:rst6.5", "--irq=50:TRAP"}, "T.6."},
      {{"-DMASK=8", "--irq=100:RST5.5", "--irq=100:RST7.5"}, "75."},  // 7.5 first
      {{"-DMASK=0CH", "--irq=100:RST7.5"}, ""},                       // masked: HLT ends the run
      {{"-DMASK=0FH", "--irq=100:RST5.5", "--irq=200:TRAP"}, "T."},   // TRAP cannot be masked
      {{"-DMASK=8", "--irq=100:INTR:1"}, "I."},
      {{"-DMASK=8", "--cpu=8080", "--irq=100:RST7.5", "--irq=200:INTR:1"}, "I."},
  };
  Folder f;
  f.put("irq.asm", src);
  for (const Row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Args a = {"--console=1"};
    a.insert(a.end(), r.args.begin(), r.args.end());
    a.push_back("irq.asm");
    Outcome o = f.run(a);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, r.out);
  }
  EXPECT_EQ(f.run({"--irq=5:NMI", "irq.asm"}).status, 2);
}

// A run whose standard input and output are a pseudo-terminal, the
// terminal of a session of its own (so Ctrl-C typed there is SIGINT).
// The test keeps the terminal's other side open to read its mode.
class PtyRun {
 public:
  PtyRun(const Folder& f, const Args& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    std::string name = ::ptsname(master_);
    slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0 || ::tcgetattr(slave_, &before) != 0)
      throw std::runtime_error("the pseudo-terminal does not open");
    std::vector<std::string> v = {MORVIK_RUN_EXE};
    v.insert(v.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : v) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string err = (f.dir / ".stderr").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      int tty = ::open(name.c_str(), O_RDWR);  // the session's terminal
      ::dup2(tty, 0), ::dup2(tty, 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      if (::chdir(f.dir.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    ::close(slave_), ::close(master_);
  }
  termios mode() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // Waits (up to 10 s) for the run to take the terminal out of line mode.
  bool raw() const {
    for (int i = 0; i < 2000; i++) {
      if (!(mode().c_lflag & ICANON)) return true;
      ::usleep(5000);
    }
    return false;
  }
  void type(const std::string& s) const { (void)!::write(master_, s.data(), s.size()); }
  void kill(int sig) const { ::kill(pid_, sig); }
  // What the run writes until it ends (up to 10 s), and how it ended:
  // its exit status, or minus the signal that ended it.
  int finish(std::string& out) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int ws = 0;
    for (;;) {
      drain(out, 20);
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > until) return -1000;
    }
    waited_ = true;
    drain(out, 50);  // what was still on its way
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? -WTERMSIG(ws) : -999;
  }
  // Reads what the terminal has until it is quiet for `ms` milliseconds.
  void drain(std::string& out, int ms) const {
    pollfd p{master_, POLLIN, 0};
    char buf[256];
    while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  termios before{};

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// On a terminal each key reaches the program as it is typed (no Enter):
// BDOS 1 echoes it, BDOS 6 does not. The terminal's mode is back however
// the run ends: at its end, at an unsupported call, at Ctrl-C typed, at
// SIGTERM (which then ends it).
TEST(RunCli, ConsoleOnATerminal) {
  // Two keys through BDOS 1, a third polled through BDOS 6, then '!' and,
  // with BAD defined, an unsupported call.
  const char* const keys =
      "\tORG\t100H\n\tMVI\tC,1\n\tCALL\t5\n\tMVI\tC,1\n\tCALL\t5\n"
      "WAIT:\tMVI\tC,6\n\tMVI\tE,0FFH\n\tCALL\t5\n\tORA\tA\n\tJZ\tWAIT\n"
      "\tMVI\tC,2\n\tMVI\tE,'!'\n\tCALL\t5\n\tIF\tBAD\n\tMVI\tC,99\n\tCALL\t5\n\tENDIF\n"
      "\tRET\n\tEND\n";
  struct Row {
    const char* what;
    const char* define;
    const char* typed;  // once the terminal is raw; "" to send SIGTERM
    int status;         // minus a signal
    const char* out;
  } rows[] = {
      {"keys", "BAD=0", "abc", 0, "ab!"},
      {"unsupported call", "BAD=1", "abc", 3, "ab!"},
      {"Ctrl-C", "BAD=0", "\x03", 130, ""},
      {"SIGTERM", "BAD=0", "", -SIGTERM, ""},
  };
  int probe = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminal on this machine: terminal test skipped";
  ::close(probe);
  Folder f;
  f.put("keys.asm", keys);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PtyRun run(f, {"--cpm", std::string("-D") + r.define, "keys.asm"});
    ASSERT_TRUE(run.raw()) << "the terminal stayed in line mode";
    EXPECT_FALSE(run.mode().c_lflag & ECHO);
    if (*r.typed)
      run.type(r.typed);
    else
      run.kill(SIGTERM);
    std::string out;
    EXPECT_EQ(run.finish(out), r.status) << out << f.get(".stderr");
    EXPECT_EQ(out, r.out);
    termios after = run.mode();
    EXPECT_EQ(after.c_lflag, run.before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], run.before.c_cc[VMIN]);
  }
}

TEST(RunCli, PublishedCpuTests) {
  if (!fs::exists(kCpuTests + "/TST8080.COM"))
    GTEST_SKIP() << "no " << kCpuTests << ": CPU tests skipped";
  struct Row {
    const char* file;
    const char* passes;
  } rows[] = {{"TST8080.COM", "CPU IS OPERATIONAL"},
              {"8080PRE.COM", "8080 Preliminary tests complete"}};
  Folder f;
  for (const Row& r : rows)
    for (const char* cpu : {"8085", "8080"}) {
      SCOPED_TRACE(std::string(r.file) + " on the " + cpu);
      Outcome o =
          f.run({std::string("--cpu=") + cpu, "--max-cycles=100000000", kCpuTests + "/" + r.file});
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_NE(o.out.find(r.passes), std::string::npos) << o.out;
    }
}

// The CPU tests' own sources, assembled in memory in their dialects and run.
TEST(RunCli, PublishedCpuTestSourcesRunFromSource) {
  if (!fs::exists(kCpuTests + "/8080PRE.MAC"))
    GTEST_SKIP() << "no " << kCpuTests << ": CPU tests skipped";
  struct Row {
    const char* dialect;
    const char* file;
    const char* passes;
  } rows[] = {{"--m80", "8080PRE.MAC", "8080 Preliminary tests complete"},
              {"--mac", "TST8080.ASM", "CPU IS OPERATIONAL"}};
  Folder f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    Outcome o = f.run(
        {"--cpm", r.dialect, "--cpu=8080", "--max-cycles=100000000", kCpuTests + "/" + r.file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(r.passes), std::string::npos) << o.out;
  }
  // Without its dialect the M80 source does not assemble, and nothing runs.
  EXPECT_EQ(f.run({"--cpm", kCpuTests + "/8080PRE.MAC"}).status, 1);
}

// Each "$ " command of the README's sh blocks under "Running programs",
// run by the shell with the built executables first on PATH in a folder
// that sees examples/: it succeeds, and the lines shown after it come out
// in that order (trailing blanks aside).
TEST(RunCli, ReadmeCommandsDoWhatTheReadmeShows) {
  std::string readme = morvik::test::read_file(kSource + "/README.md");
  std::size_t from = readme.find("\n## Running programs\n");
  ASSERT_NE(from, std::string::npos);
  std::string part = readme.substr(from, readme.find("\n## ", from + 1) - from);
  Folder f;
  fs::create_directory_symlink(kSource + "/examples", f.dir / "examples");
  std::string path = fs::path(MORVIK_RUN_EXE).parent_path().string() + ":" +
                     fs::path(MORVIK_EXE).parent_path().string() + ":/usr/bin:/bin";
  auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
  };
  int commands = 0;
  std::istringstream in(part);
  std::string line;
  bool in_sh = false, after_command = false;  // output lines follow a command of the block
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      in_sh = !in_sh && line == "```sh", after_command = false;
      continue;
    }
    if (!in_sh) continue;
    if (line.rfind("$ ", 0) == 0)
      runs.push_back({line.substr(2), {}}), after_command = true;
    else if (after_command)
      runs.back().second.push_back(trimmed(line));
  }
  for (auto& [cmd, shown] : runs) {
    SCOPED_TRACE(cmd);
    commands++;
    Outcome o = f.run("/bin/sh", {"-c", "PATH=" + path + "; " + cmd});
    EXPECT_EQ(o.status, 0) << o.err;
    std::istringstream out(o.out);
    std::size_t next = 0;
    while (next < shown.size() && std::getline(out, line))
      if (trimmed(line) == shown[next]) next++;
    EXPECT_EQ(next, shown.size()) << "not shown: " << (next < shown.size() ? shown[next] : "")
                                  << "\n"
                                  << o.out;
  }
  EXPECT_GE(commands, 5);  // the section's examples were found
}

TEST(DisCli, DisassemblyAssemblesBackToTheSameBytes) {
  Folder f;
  ASSERT_EQ(f.run(MORVIK_EXE, {"-o", "a.hex", "-b", "a.com", example("ticks.asm")}).status, 0);
  for (const char* file : {"a.hex", "a.com"}) {
    SCOPED_TRACE(file);
    Outcome o = f.run(MORVIK_DIS_EXE, {file});
    ASSERT_EQ(o.status, 0) << o.err;
    f.put("back.asm", o.out);
    ASSERT_EQ(
        f.run(MORVIK_EXE, {"-o", "back.hex", "-b", "back.com", "back.asm"}).out.find("No Errors") !=
            std::string::npos,
        true);
    EXPECT_EQ(f.get("back.com"), f.get("a.com"));
    if (file == std::string("a.hex")) {
      EXPECT_EQ(f.get("back.hex"), f.get("a.hex"));  // its start address too
    }
  }
  Outcome o = f.run(MORVIK_DIS_EXE, {"--load=2000H", "a.com"});
  EXPECT_EQ(o.out.compare(0, 11, "\tORG\t2000H\n"), 0) << o.out;
  EXPECT_EQ(f.run(MORVIK_DIS_EXE, {"--cpu=8086", "a.com"}).status, 2);
  EXPECT_EQ(f.run(MORVIK_DIS_EXE, {"--cpu=8080", "-u", "a.com"}).status, 2);
  EXPECT_EQ(f.run(MORVIK_DIS_EXE, {"-o", "no/such/dir/x.asm", "a.com"}).status, 2);
  o = f.run(MORVIK_DIS_EXE, {"-o", "./a.com", "a.com"});  // never over its own input
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("is the input file"), std::string::npos) << o.err;
  EXPECT_EQ(f.get("a.com"), f.get("back.com"));
  struct Bad {
    Args args;
    std::string err;  // a part of standard error
  } bad[] = {
      {{"none.hex"}, "morvik-dis: cannot read none.hex: No such file or directory\n"},
      {{}, "no FILE given"},
      {{"--"}, "no FILE given"},
      {{"--load=10000H", "a.com"}, "invalid value '10000H' for --load"},
      {{"--load=0", "/dev/zero"}, "/dev/zero: larger than the 64 KiB of memory"},
      {{"-o", ".", "a.com"}, "cannot write .: Is a directory"},
      {{"-Dx=(", "a.com"}, "unrecognized option '-Dx=('"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.err);
    o = f.run(MORVIK_DIS_EXE, b.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(b.err), std::string::npos) << o.err;
  }
  // A .asm file is assembled first; its errors are the assembler's, status 1.
  Outcome from_source = f.run(MORVIK_DIS_EXE, {example("ticks.asm")});
  EXPECT_EQ(from_source.status, 0) << from_source.err;
  EXPECT_EQ(from_source.out, f.run(MORVIK_DIS_EXE, {"a.hex"}).out);
  f.put("bad.asm", kBad);
  o = f.run(MORVIK_DIS_EXE, {"bad.asm"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("bad.asm:2:6: error:"), std::string::npos) << o.err;
  f.put("bad.hex", ":0100000000FE\n");
  o = f.run(MORVIK_DIS_EXE, {"bad.hex"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("bad.hex: line 1: bad checksum"), std::string::npos) << o.err;
}

// Both models' disassembly of a program with the 8085's own opcodes (RIM,
// SIM, undocumented ones), written with -o and --output, assembles back
// to the same bytes: on the 8080 with no -u.
TEST(DisCli, BothModelsRoundTripThroughAFile) {
  Folder f;
  f.put("p.asm",
        "\tORG\t100H\n\tRIM\n\tSIM\n\tDSUB\n\tJK\tDONE\n\tLHLX\nDONE:\tCALL\t5\n\tRET\n"
        "\tEND\t100H\n");
  ASSERT_EQ(f.run(MORVIK_EXE, {"-u", "-o", "p.hex", "p.asm"}).status, 0);
  struct Row {
    Args dis;
    Args assemble;
  } rows[] = {{{"-u", "-o", "back.asm"}, {"-u"}},
              {{"--cpu=8085", "--output=back.asm"}, {}},
              {{"--cpu=8080", "-o", "back.asm"}, {}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dis[0]);
    Args dis = r.dis;
    dis.push_back("p.hex");
    Outcome o = f.run(MORVIK_DIS_EXE, dis);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    Args as = r.assemble;
    for (const char* a : {"-o", "back.hex", "back.asm"}) as.push_back(a);
    Outcome b = f.run(MORVIK_EXE, as);
    EXPECT_NE(b.out.find("No Errors"), std::string::npos) << f.get("back.asm");
    EXPECT_EQ(f.get("back.hex"), f.get("p.hex")) << f.get("back.asm");
  }
  EXPECT_NE(f.get("back.asm").find("8080: CALL"), std::string::npos) << f.get("back.asm");
}

}  // namespace
