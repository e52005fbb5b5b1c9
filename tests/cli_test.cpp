// The command line, the console and the exit status, run through the real
// executable: every run gets a fresh empty folder as its working directory,
// the arguments go to execv unchanged (no shell), and stdout, stderr and the
// exit status are captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "morvik.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Outcome {
  std::string out;  // standard output, banner included
  std::string err;  // standard error, expected to stay empty
  int status = -1;  // exit status, or -signal when killed
};

// How a child runs: standard output to a file of the run's folder (or any
// path, such as /dev/full; "-" closes it) instead of the pipe, and a limit on its address
// space in KiB. Every descriptor above 2 is closed, so the first file the
// assembler opens gets descriptor 3.
struct With {
  std::string out_to;
  long vmem_kb = 0;
  bool err_to_out = false;  // standard error shares standard output's destination
};

// A temporary folder that holds one run's files; `dir` is the run's cwd and
// holds nothing but what a test puts there and what the assembler writes.
class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "morvik-cli-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    dir_ = root_ / "run";
    fs::create_directory(dir_);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path path(const std::string& name) const { return dir_ / name; }

  void put(const std::string& name, const std::string& text) const {
    std::ofstream f(path(name), std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + name);
  }

  std::string get(const std::string& name) const { return morvik::test::read_file(path(name)); }

  bool has(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
  }

  // The entries of the working folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  Outcome run(const Args& args, const With& with = With()) const {
    Outcome r;
    int pipefd[2];
    std::string out_path;
    if (!with.out_to.empty())
      out_path = with.out_to[0] == '/' ? with.out_to : path(with.out_to).string();
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    std::string errfile = (root_ / "stderr").string();
    std::string cwd = dir_.string();

    std::vector<char*> argv;
    std::string exe = MORVIK_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(pipefd[0]);
      if (out_path.empty()) {
        ::dup2(pipefd[1], 1);
      } else if (with.out_to == "-") {
        // closed below, once standard error has its file
      } else {
        int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0) ::_exit(125);
        ::dup2(o, 1);
      }
      int e = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e >= 0) ::dup2(with.err_to_out ? 1 : e, 2);
      for (int fd = 3; fd < 1024; fd++) ::close(fd);
      if (with.out_to == "-") ::close(1);
      if (with.vmem_kb) {
        struct rlimit lim = {static_cast<rlim_t>(with.vmem_kb) * 1024,
                             static_cast<rlim_t>(with.vmem_kb) * 1024};
        ::setrlimit(RLIMIT_AS, &lim);
      }
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(pipefd[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(ws))
      r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws))
      r.status = -WTERMSIG(ws);
    if (!out_path.empty() && out_path != "-" && out_path.rfind("/dev/", 0) != 0)
      r.out = morvik::test::read_file(out_path);
    r.err = morvik::test::read_file(errfile);
    return r;
  }

 private:
  fs::path root_, dir_;
};

// The banner as printed by a run without arguments: everything up to and
// including the blank line that follows the title line.
const std::string& banner() {
  static const std::string text = [] {
    Sandbox box;
    std::string out = box.run({}).out;
    std::size_t end = out.find("\n\n");
    return end == std::string::npos ? std::string() : out.substr(0, end + 2);
  }();
  return text;
}

// What a run printed after the banner; fails the test when the run did not
// start with the banner or wrote anything to stderr.
std::string body(const Outcome& r) {
  EXPECT_EQ(r.out.compare(0, banner().size(), banner()), 0) << "no banner in:\n" << r.out;
  EXPECT_EQ(r.err, "");
  return r.out.size() >= banner().size() ? r.out.substr(banner().size()) : r.out;
}

const std::string kProg = "\tNOP\n\tEND\n";
// Hand-built from the layouts: the NOP line of the listing (letter, two
// blanks, 0000, two blanks, " 00", three empty byte columns, three blanks,
// the text) and the object file of kProg (one data record, then the end
// record at the address after it).
const std::string kNopLine = "   0000   00            \tNOP\n";
const std::string kEmptyLine = std::string(24, ' ') + "\n";
const std::string kProgHex = ":0100000000FF\n:00000101FE\n";

std::string fatal(const std::string& msg) { return "Fatal Error -- " + msg + "\n"; }
std::string warn(const std::string& msg) { return "Warning -- " + msg + "\n"; }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// ------------------------------------------------------------------ banner

TEST(CliBanner, NoArgumentsIsFatalAfterTheBanner) {
  Sandbox box;
  Outcome r = box.run({});
  EXPECT_EQ(r.status, 255);
  // A title line, then a blank line.
  ASSERT_FALSE(banner().empty()) << r.out;
  EXPECT_EQ(banner().find('\n'), banner().size() - 2);
  EXPECT_GT(banner().size(), 2u);
  EXPECT_EQ(body(r), fatal("No Source File Specified"));
  EXPECT_TRUE(box.names().empty());
}

TEST(CliBanner, EveryRunStartsWithTheSameBanner) {
  const Args runs[] = {{"prog.asm"}, {"-x", "prog.asm"}, {"nosuch.asm"}, {"-l"}};
  for (const Args& args : runs) {
    SCOPED_TRACE(args.front());
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(args);
    body(r);
  }
}

// ------------------------------------------------------------ output names

TEST(CliNames, ListingAndObjectNamesAttachedOrSeparate) {
  struct Case {
    Args args;
    std::string file;
    bool listing;
  } cases[] = {
      {{"-lout.lst", "prog.asm"}, "out.lst", true},
      {{"-l", "out.lst", "prog.asm"}, "out.lst", true},
      {{"-L", "out.lst", "prog.asm"}, "out.lst", true},
      {{"prog.asm", "-Lout.lst"}, "out.lst", true},
      {{"-list.lst", "prog.asm"}, "ist.lst", true},
      {{"-oout.hex", "prog.asm"}, "out.hex", false},
      {{"-o", "out.hex", "prog.asm"}, "out.hex", false},
      {{"-O", "out.hex", "prog.asm"}, "out.hex", false},
      {{"prog.asm", "-Oout.hex"}, "out.hex", false},
      {{"-obj.hex", "prog.asm"}, "bj.hex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r), "No Errors\n");
    EXPECT_EQ(box.names(), (std::vector<std::string>{c.file, "prog.asm"}));
    if (c.listing) {
      EXPECT_EQ(box.get(c.file).rfind(kNopLine, 0), 0u) << box.get(c.file);
    } else {
      EXPECT_EQ(box.get(c.file), kProgHex);
    }
  }
}

TEST(CliNames, OptionAsLastArgumentIsIgnoredAndAssemblyGoesOn) {
  struct Case {
    Args args;
    std::string warning;
  } cases[] = {
      {{"prog.asm", "-l"}, "-l Option Ignored -- No File Name"},
      {{"prog.asm", "-o"}, "-o Option Ignored -- No File Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r), warn(c.warning) + "No Errors\n");
    EXPECT_EQ(box.names(), std::vector<std::string>{"prog.asm"});
  }
}

TEST(CliNames, NameAfterBareOptionIsTakenWhateverItHolds) {
  Sandbox box;
  box.put("src.asm", kProg);
  Outcome r = box.run({"-l", "-o", "src.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r), "No Errors\n");
  EXPECT_EQ(box.names(), (std::vector<std::string>{"-o", "src.asm"}));
  EXPECT_EQ(box.get("-o").rfind(kNopLine, 0), 0u) << box.get("-o");
}

// ---------------------------------------------------------------- warnings

TEST(CliWarnings, ComeInArgumentOrderAndTheRunSucceeds) {
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"-x", "-l", "a.lst", "prog.asm", "-lb.lst", "-", "other.asm", "-oa.hex",
                       "-O", "b.hex", "-q", "-sa.sym", "-s", "b.sym"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r), warn("Illegal Option Ignored") + warn("Extra Listing File Ignored") +
                         warn("Illegal Option Ignored") + warn("Extra Source File Ignored") +
                         warn("Extra Object File Ignored") + warn("Illegal Option Ignored") +
                         warn("Extra Symbol File Ignored") + "No Errors\n");
  // Only the first file of each kind is written; the extra source (which
  // does not exist) is never opened.
  EXPECT_EQ(box.names(), (std::vector<std::string>{"a.hex", "a.lst", "a.sym", "prog.asm"}));
  EXPECT_EQ(box.get("a.lst").rfind(kNopLine, 0), 0u) << box.get("a.lst");
  EXPECT_EQ(box.get("a.hex"), kProgHex);
}

// ------------------------------------------------------------ symbol file

// The equ form is a source: a program assembled beside a ROM takes in the
// ROM's names with INCL and gets their values, those above 9FFFH too.
TEST(CliSymbols, EquFormIsASourceForAnotherProgram) {
  Sandbox box;
  box.put("rom.asm", "\tORG\t0F000H\nPUTCH:\tRET\nTOP\tEQU\t0A000H\ngap\tEQU\t5\n\tEND\n");
  box.put("app.asm", "\tINCL\t'rom.inc'\n\tCALL\tPUTCH\n\tLXI\tSP,TOP+gap\n\tEND\n");
  Outcome rom = box.run({"--symbols-format=equ", "-s", "rom.inc", "rom.asm"});
  EXPECT_EQ(rom.status, 0);
  EXPECT_EQ(box.get("rom.inc"), "gap EQU 0005H\nTOP EQU 0A000H\nPUTCH EQU 0F000H\n");
  Outcome app = box.run({"-o", "app.hex", "app.asm"});
  EXPECT_EQ(body(app), "No Errors\n");
  EXPECT_EQ(box.get("app.hex"), ":06000000CD00F03105A067\n:00000601F9\n");
}

// ------------------------------------------------------------ fatal errors

TEST(CliFatal, FilesThatDoNotOpen) {
  struct Case {
    Args args;
    std::string message;
    std::vector<std::string> after;  // folder contents after the run
  } cases[] = {
      {{"nosuch.asm"}, "Source File Did Not Open", {"prog.asm"}},
      // An output opened by an earlier argument stays, created and empty.
      {{"-l", "out.lst", "nosuch.asm"}, "Source File Did Not Open", {"out.lst", "prog.asm"}},
      {{"-oout.hex", "nosuch.asm", "-l", "late.lst"},
       "Source File Did Not Open",
       {"out.hex", "prog.asm"}},
      {{"-l", "nodir/out.lst", "prog.asm"}, "Listing File Did Not Open", {"prog.asm"}},
      {{"-o", "nodir/out.hex", "prog.asm"}, "Object File Did Not Open", {"prog.asm"}},
      {{"-l", "a.lst", "-o", "nodir/out.hex", "prog.asm"},
       "Object File Did Not Open",
       {"a.lst", "prog.asm"}},
      {{"-o", "a.hex", "-l", "out/", "prog.asm"},
       "Listing File Did Not Open",
       {"a.hex", "prog.asm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(body(r), fatal(c.message));
    EXPECT_EQ(box.names(), c.after);
    for (const std::string& f : c.after) {
      if (f == "prog.asm") continue;
      EXPECT_EQ(box.get(f), "") << f;
    }
  }
}

TEST(CliFatal, SourceThatIsAFolderDoesNotOpen) {
  Sandbox box;
  fs::create_directory(box.path("dir.asm"));
  Outcome r = box.run({"dir.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Source File Did Not Open"));
}

TEST(CliFatal, SourceWithoutReadPermissionDoesNotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can read any file";
  Sandbox box;
  box.put("prog.asm", kProg);
  ASSERT_EQ(::chmod(box.path("prog.asm").c_str(), 0200), 0);
  Outcome r = box.run({"prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Source File Did Not Open"));
}

TEST(CliFatal, SourceThatOpensButCannotBeRead) {
  // /proc/self/mem opens for the assembler itself, but reading its offset 0
  // (an unmapped address) fails.
  Sandbox box;
  Outcome r = box.run({"/proc/self/mem"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Error Reading Source File"));
}

TEST(CliFatal, FullDiskWhileWritingAnOutput) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Enough statements that a buffered writer has to write before the end.
  std::string big = repeat("\tDB\t1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n", 5000) + "\tEND\n";
  const Args runs[] = {
      {"-l", "/dev/full", "prog.asm"},
      {"-o", "/dev/full", "prog.asm"},
      {"-l", "/dev/full", "small.asm"},
      {"-o", "/dev/full", "small.asm"},
  };
  for (const Args& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    Sandbox box;
    box.put("prog.asm", big);
    box.put("small.asm", kProg);
    Outcome r = box.run(args);
    EXPECT_EQ(r.status, 255);
    // The fatal line, and no count line after it.
    EXPECT_EQ(body(r), fatal("Disk or Directory Full"));
  }
}

// ------------------------------------------------- error count and status

TEST(CliStatus, MissingEndIsSuppliedWithOneError) {
  struct Case {
    std::string source;
    std::string before;  // listing lines ahead of the error count line
  } cases[] = {
      // A last line ending in a newline is followed by one empty statement
      // (the read that meets the end), listed as 24 blanks and a newline.
      {"\tNOP\n", kNopLine + kEmptyLine},
      {"\tNOP", kNopLine},
      {"", kEmptyLine},
  };
  const std::string supplied = "*" + std::string(23, ' ') + "\tEND\t ;added by MORVIK\n";
  for (const Case& c : cases) {
    SCOPED_TRACE("source: \"" + c.source + "\"");
    Sandbox box;
    box.put("prog.asm", c.source);
    Outcome r = box.run({"-l", "prog.lst", "prog.asm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(body(r), "1 Error(s)\n");
    // Count line, the supplied END, its page break, and the closing form
    // feed of an empty symbol table.
    EXPECT_EQ(box.get("prog.lst"), c.before + "1 Error(s)\n" + supplied + "\f\f");
  }
}

TEST(CliStatus, StatusFollowsTheErrorCountAndStaysBelowFatal) {
  struct Case {
    int errors;
    std::string line;
    int status;
  } cases[] = {
      {0, "No Errors\n", 0},        {3, "3 Error(s)\n", 3},       {254, "254 Error(s)\n", 254},
      {255, "255 Error(s)\n", 254}, {256, "256 Error(s)\n", 254}, {300, "300 Error(s)\n", 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    Sandbox box;
    // Each unknown opcode is one statement error.
    box.put("prog.asm", "\tNOP\n" + repeat("\tFOO\n", c.errors) + "\tEND\n");
    Outcome r = box.run({"prog.asm"});
    EXPECT_EQ(body(r), c.line);
    EXPECT_EQ(r.status, c.status);
  }
}

// --------------------------------------------- outputs that clash with files

// An output that is the source, or the other output, is refused before any
// file is created or emptied, however the two are named and in any order.
enum Setup { NONE, HARD_LINK, SYMLINK_OUT, SYMLINK_SRC, SUBDIR, DANGLING };
struct ClashCase {
  Args args;
  Setup setup;
  std::string message;
  std::vector<std::string> absent;  // names that must not be created
};

void expect_refused(const std::vector<ClashCase>& cases) {
  for (const ClashCase& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Sandbox box;
    box.put("prog.asm", kProg);
    const std::string made = box.path("prog.asm").string();
    int rc = 0;
    switch (c.setup) {
      case NONE: break;
      case HARD_LINK: rc = ::link(made.c_str(), box.path("link.asm").c_str()); break;
      case SYMLINK_OUT: rc = ::symlink("prog.asm", box.path("sym.lst").c_str()); break;
      case SYMLINK_SRC: rc = ::symlink("prog.asm", box.path("sym.asm").c_str()); break;
      case SUBDIR: fs::create_directory(box.path("sub")); break;
      case DANGLING: rc = ::symlink("x", box.path("sym.lst").c_str()); break;
    }
    ASSERT_EQ(rc, 0);
    std::vector<std::string> before = box.names();
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(body(r), fatal(c.message));
    EXPECT_EQ(box.get("prog.asm"), kProg);
    EXPECT_EQ(box.names(), before);
    for (const std::string& f : c.absent) EXPECT_FALSE(box.has(f)) << f;
  }
}

TEST(CliClash, OutputThatIsTheSourceOrTheOtherOutputIsRefused) {
  expect_refused({
      {{"-o", "prog.asm", "prog.asm"}, NONE, "Object File Did Not Open", {}},
      {{"prog.asm", "-l", "prog.asm"}, NONE, "Listing File Did Not Open", {}},
      {{"-l", "./prog.asm", "prog.asm"}, NONE, "Listing File Did Not Open", {}},
      {{"prog.asm", "-o./prog.asm"}, NONE, "Object File Did Not Open", {}},
      {{"-l", "sub/../prog.asm", "prog.asm"}, SUBDIR, "Listing File Did Not Open", {}},
      {{"-l", "link.asm", "prog.asm"}, HARD_LINK, "Listing File Did Not Open", {}},
      {{"prog.asm", "-o", "link.asm"}, HARD_LINK, "Object File Did Not Open", {}},
      {{"-l", "sym.lst", "prog.asm"}, SYMLINK_OUT, "Listing File Did Not Open", {}},
      {{"-o", "prog.asm", "sym.asm"}, SYMLINK_SRC, "Object File Did Not Open", {}},
      // An earlier, harmless output is not created either.
      {{"-l", "out.lst", "-o", "prog.asm", "prog.asm"},
       NONE,
       "Object File Did Not Open",
       {"out.lst"}},
      {{"-o", "out.hex", "prog.asm", "-l", "prog.asm"},
       NONE,
       "Listing File Did Not Open",
       {"out.hex"}},
      // Listing and object file the same: the one named second is refused.
      {{"-l", "x", "-o", "x", "prog.asm"}, NONE, "Object File Did Not Open", {"x"}},
      {{"-o", "x", "-l", "x", "prog.asm"}, NONE, "Listing File Did Not Open", {"x"}},
      {{"prog.asm", "-lx", "-o", "./x"}, NONE, "Object File Did Not Open", {"x"}},
      {{"-l", "no/x", "-o", "no/x", "prog.asm"}, NONE, "Object File Did Not Open", {}},
      // The symbol file, written last, is checked with the others first.
      {{"-s", "prog.asm", "prog.asm"}, NONE, "Symbol File Did Not Open", {}},
      {{"-l", "x", "-s", "x", "prog.asm"}, NONE, "Symbol File Did Not Open", {"x"}},
  });
}

TEST(CliClash, SymlinkToTheOtherOutputNotYetCreatedIsRefused) {
  // sym.lst points at x, which does not exist yet: opening either output
  // creates x, so both would write the same file.
  expect_refused({
      {{"-l", "sym.lst", "-o", "x", "prog.asm"}, DANGLING, "Object File Did Not Open", {"x"}},
      {{"-o", "x", "-l", "sym.lst", "prog.asm"}, DANGLING, "Listing File Did Not Open", {"x"}},
  });
}

TEST(CliClash, ExistingFileNamedAsBothOutputsIsNotEmptied) {
  Sandbox box;
  box.put("prog.asm", kProg);
  box.put("keep.txt", "precious\n");
  Outcome r = box.run({"-l", "keep.txt", "-o", "keep.txt", "prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Object File Did Not Open"));
  EXPECT_EQ(box.get("keep.txt"), "precious\n");
}

TEST(CliClash, DistinctFilesWithTheSameLastNameAreAccepted) {
  // sub/x and x, or sub/prog.asm and prog.asm, are different files.
  struct Case {
    Args args;
    std::string lst, hex;  // where the listing and the object file go
  } cases[] = {
      {{"-l", "sub/x", "-o", "x", "sub/prog.asm"}, "sub/x", "x"},
      {{"sub/prog.asm", "-lprog.asm", "-o", "sub/../prog.hex"}, "prog.asm", "prog.hex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lst + " " + c.hex);
    Sandbox box;
    fs::create_directory(box.path("sub"));
    box.put("sub/prog.asm", kProg);
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r), "No Errors\n");
    EXPECT_EQ(box.get(c.lst).rfind(kNopLine, 0), 0u) << box.get(c.lst);
    EXPECT_EQ(box.get(c.hex), kProgHex);
    EXPECT_EQ(box.get("sub/prog.asm"), kProg);
  }
}

}  // namespace

TEST(CliClash, WarningsBeforeARefusedOutputArePrinted) {
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"prog.asm", "-q", "-l", "prog.asm", "-x"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), "Warning -- Illegal Option Ignored\n" + fatal("Listing File Did Not Open"));
  EXPECT_EQ(box.get("prog.asm"), kProg);
}

TEST(CliClash, MissingSourceNamedAgainAsOutput) {
  // Named after the source, the output never gets its turn: the source does
  // not open. Named before it, the output would create the file the source
  // then reads, so it is refused.
  Sandbox box;
  Outcome after = box.run({"none.asm", "-l", "none.asm"});
  EXPECT_EQ(after.status, 255);
  EXPECT_EQ(body(after), fatal("Source File Did Not Open"));
  Outcome before = box.run({"-l", "none.asm", "none.asm"});
  EXPECT_EQ(before.status, 255);
  EXPECT_EQ(body(before), fatal("Listing File Did Not Open"));
  EXPECT_FALSE(box.has("none.asm"));
}

// ------------------------------------------ outputs that would destroy a source

namespace {

const char* const BINARY_DID_NOT_OPEN = "Binary File Did Not Open";
const char* const DEPS_DID_NOT_OPEN = "Dependency File Did Not Open";
const char* const OBJECT_DID_NOT_OPEN = "Object File Did Not Open";
const char* const SYMBOLS_DID_NOT_OPEN = "Symbol File Did Not Open";

const std::string kDefs = "BAUD\tEQU\t12\n";
const std::string kUsesDefs = "\tINCL\t'defs.inc'\n\tMVI\tA,BAUD\n\tEND\n";

// A listing of kUsesDefs begins with the INCL line.
bool is_listing(const std::string& text) {
  return text.rfind(kEmptyLine.substr(0, 24) + "\tINCL\t'defs.inc'\n", 0) == 0;
}

TEST(CliKeep, OutputNamingAnIncludedFileLeavesItIntact) {
  struct Case {
    Args args;
    std::string defs;  // where defs.inc lies
    std::string message;
    bool listed;  // the run got to the end, so the listing is whole
  } cases[] = {
      // The INCL that reaches the file ends the run in pass 1.
      {{"-l", "prog.lst", "-o", "defs.inc", "prog.asm"}, "defs.inc", OBJECT_DID_NOT_OPEN, false},
      {{"-l", "prog.lst", "-b", "defs.inc", "prog.asm"}, "defs.inc", BINARY_DID_NOT_OPEN, false},
      {{"-o", "defs.inc", "-l", "prog.lst", "prog.asm"}, "defs.inc", OBJECT_DID_NOT_OPEN, false},
      {{"-I", "inc", "-l", "prog.lst", "-o", "inc/defs.inc", "prog.asm"},
       "inc/defs.inc",
       OBJECT_DID_NOT_OPEN,
       false},
      // The dependency file is written last.
      {{"-l", "prog.lst", "-M", "defs.inc", "prog.asm"}, "defs.inc", DEPS_DID_NOT_OPEN, true},
      {{"-l", "prog.lst", "-s", "defs.inc", "prog.asm"}, "defs.inc", SYMBOLS_DID_NOT_OPEN, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Sandbox box;
    fs::create_directory(box.path("inc"));
    box.put("prog.asm", kUsesDefs);
    box.put(c.defs, kDefs);
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(body(r), fatal(c.message));
    EXPECT_EQ(box.get(c.defs), kDefs);
    // The other output is in place, and no temporary file is left behind.
    if (c.listed)
      EXPECT_TRUE(is_listing(box.get("prog.lst"))) << box.get("prog.lst");
    else
      EXPECT_EQ(box.get("prog.lst"), "");
    std::vector<std::string> after = {"inc", "prog.asm", "prog.lst"};
    if (c.defs == "defs.inc") after.insert(after.begin(), "defs.inc");
    EXPECT_EQ(box.names(), after);
  }
}

TEST(CliKeep, OwnOutputOfAnEarlierRunIsNotReadNorReplaced) {
  // The first run: the listing does not exist yet, so INCL does not find it.
  // The second: the listing of the first is a file like any other, which the
  // INCL reads and the new listing would replace.
  Sandbox box;
  box.put("prog.asm", "\tINCL\t'p.lst'\n\tEND\n");
  Outcome first = box.run({"-l", "p.lst", "prog.asm"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(body(first), "1 Error(s)\n");
  std::string listing = box.get("p.lst");
  EXPECT_EQ(listing.rfind("V", 0), 0u) << listing;
  Outcome second = box.run({"-l", "p.lst", "prog.asm"});
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(body(second), fatal("Listing File Did Not Open"));
  EXPECT_EQ(box.get("p.lst"), listing);
  EXPECT_EQ(box.names(), (std::vector<std::string>{"p.lst", "prog.asm"}));
}

TEST(CliKeep, DescriptorOfTheSourceIsNotAnOutput) {
  // The source opens first on descriptor 3; /dev/fd/3 then names it.
  const Args cases[] = {
      {"prog.asm", "-o", "/dev/fd/3"},
      {"prog.asm", "-l", "/proc/self/fd/3"},
      {"prog.asm", "-b", "/dev/fd/3"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(args[2]);
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(body(r).rfind("Fatal Error -- ", 0), 0u) << r.out;
    EXPECT_EQ(box.get("prog.asm"), kProg);
    EXPECT_EQ(box.names(), std::vector<std::string>{"prog.asm"});
  }
}

TEST(CliKeep, DescriptorOfTheOtherOutputIsRefused) {
  // The listing is opened first, on descriptor 3.
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"-l", "a.lst", "-o", "/dev/fd/3", "prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal(OBJECT_DID_NOT_OPEN));
  EXPECT_EQ(box.names(), (std::vector<std::string>{"a.lst", "prog.asm"}));
  EXPECT_EQ(box.get("a.lst"), "");
}

TEST(CliKeep, LinkThroughALongPathIsStillTheSameFile) {
  // The link's folder joined with its target is longer than any path.
  Sandbox box;
  box.put("prog.asm", kProg);
  ASSERT_EQ(::symlink((repeat("./", 100) + "x.lst").c_str(), box.path("dl").c_str()), 0);
  Outcome r = box.run({"-l", repeat("./", 2000) + "dl", "-o", "x.lst", "prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal(OBJECT_DID_NOT_OPEN));
  EXPECT_EQ(box.names(), (std::vector<std::string>{"dl", "prog.asm"}));
}

TEST(CliKeep, ExtraSourceNamedAsOutputIsRefused) {
  Sandbox box;
  box.put("prog.asm", kProg);
  box.put("b.asm", "precious\n");
  Outcome r = box.run({"prog.asm", "-o", "b.asm", "b.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal(OBJECT_DID_NOT_OPEN));
  EXPECT_EQ(box.get("b.asm"), "precious\n");
}

TEST(CliKeep, DevicesAreNeverTheSameFile) {
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"-l", "/dev/null", "-o", "/dev/null", "-b", "/dev/null", "prog.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r), "No Errors\n");
  EXPECT_EQ(box.names(), std::vector<std::string>{"prog.asm"});
}

// ---------------------------------------------- outputs moved into place

TEST(CliReplace, TargetKeepsItsModeAndLinksTheirTargets) {
  Sandbox box;
  box.put("prog.asm", kProg);
  box.put("old.hex", "old\n");
  ASSERT_EQ(::chmod(box.path("old.hex").c_str(), 0640), 0);
  fs::create_directory(box.path("real"));
  box.put("real/t.lst", "old\n");
  ASSERT_EQ(::symlink("real/t.lst", box.path("sym.lst").c_str()), 0);
  box.put("b.bin", "old\n");
  ASSERT_EQ(::link(box.path("b.bin").c_str(), box.path("twin.bin").c_str()), 0);
  Outcome r = box.run({"-o", "old.hex", "-l", "sym.lst", "-b", "b.bin", "-M", "new.d", "prog.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r), "No Errors\n");
  EXPECT_EQ(box.get("old.hex"), kProgHex);
  struct stat st;
  ASSERT_EQ(::stat(box.path("old.hex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The symbolic link stays and its target holds the listing.
  ASSERT_EQ(::lstat(box.path("sym.lst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(box.get("real/t.lst").rfind(kNopLine, 0), 0u);
  // A hard link's name becomes a file of its own; the other keeps the old text.
  EXPECT_EQ(box.get("b.bin"), std::string(1, '\0'));
  EXPECT_EQ(box.get("twin.bin"), "old\n");
  // A new file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(box.path("new.d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(box.names(), (std::vector<std::string>{"b.bin", "new.d", "old.hex", "prog.asm", "real",
                                                   "sym.lst", "twin.bin"}));
}

TEST(CliReplace, FatalErrorStillMovesWhatWasWrittenIntoPlace) {
  Sandbox box;
  box.put("prog.asm", "\tNOP\n" + repeat("\tIF\t1\n", 16) + "\tEND\n");
  box.put("p.lst", "old\n");
  Outcome r = box.run({"-l", "p.lst", "-o", "p.hex", "prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("If Stack Overflow"));
  // Pass 1 wrote nothing: both outputs are there, empty, as when written in place.
  EXPECT_EQ(box.get("p.lst"), "");
  EXPECT_EQ(box.get("p.hex"), "");
  EXPECT_EQ(box.names(), (std::vector<std::string>{"p.hex", "p.lst", "prog.asm"}));
}

// ------------------------------------------------------------ the console

TEST(CliConsole, OutputThatIsStandardOutputArrivesInOrder) {
  const std::string listing = kNopLine + "   0001                 \tEND\n\f\f";
  const Args cases[] = {
      {"-l", "/dev/stdout", "prog.asm"},
      {"-l", "all.txt", "prog.asm"},
      {"-l", "/proc/self/fd/1", "prog.asm"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(args[1]);
    Sandbox box;
    box.put("prog.asm", kProg);
    Outcome r = box.run(args, {"all.txt", 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r), listing + "No Errors\n");
    EXPECT_EQ(box.names(), (std::vector<std::string>{"all.txt", "prog.asm"}));
  }
}

TEST(CliConsole, ErrorsSharingTheConsoleComeAfterTheBannerAndBeforeTheCount) {
  Sandbox box;
  box.put("prog.asm", "\tMVI A,300\n\tEND\n");
  for (const With& with : {With{"", 0, true}, With{"all.txt", 0, true}}) {
    SCOPED_TRACE(with.out_to);
    Outcome r = box.run({"-e", "prog.asm"}, with);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() +
                         "prog.asm:1:8: error: V: value 012CH out of range for a byte\n"
                         "\tMVI A,300\n\t      ^\n1 Error(s)\n");
  }
}

TEST(CliConsole, ConsoleThatCannotBeWrittenFailsTheRun) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"-l", "p.lst", "-o", "p.hex", "prog.asm"}, {"/dev/full", 0});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Fatal Error -- Error Writing Console\n");
  // The files are finished all the same.
  EXPECT_EQ(box.get("p.hex"), kProgHex);
  EXPECT_EQ(box.get("p.lst").rfind(kNopLine, 0), 0u);
}

TEST(CliConsole, ClosedStandardOutputTakesNoFileAndFailsTheRun) {
  Sandbox box;
  // Enough console text that it is written out while the files are open.
  box.put("prog.asm", repeat("\tPRINT\t'hello, console'\n", 5000) + kProg);
  Outcome r = box.run({"-l", "p.lst", "prog.asm"}, {"-", 0});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Fatal Error -- Error Writing Console\n");
  // No console text in the listing that took descriptor 1.
  EXPECT_EQ(box.get("p.lst").rfind(std::string(24, ' ') + "\tPRINT", 0), 0u) << box.get("p.lst");
  EXPECT_EQ(box.get("p.lst").find("MORVIK"), std::string::npos);
  EXPECT_EQ(box.get("p.lst").find("\nhello"), std::string::npos);
}

TEST(CliConsole, HelpAndVersionPrintNoBanner) {
  Sandbox box;
  Outcome h = box.run({"--help", "prog.asm"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, morvik::help_text());
  EXPECT_EQ(h.err, "");
  Outcome v = box.run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, morvik::version_text());
  EXPECT_TRUE(box.names().empty());
}

// ------------------------------------------------------------ out of memory

#if defined(__SANITIZE_ADDRESS__)
#define MORVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIK_ASAN 1
#endif
#endif

TEST(CliMemory, RunningOutOfMemoryIsAFatalError) {
#ifdef MORVIK_ASAN
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
  Sandbox box;
  // One line of 100 MB under a 150 MB address space.
  {
    std::ofstream f(box.path("big.asm"), std::ios::binary);
    std::string chunk = repeat("1,", 1 << 19);
    f << "\tDB\t";
    for (int i = 0; i < 100; i++) f << chunk;
    f << "1\n\tEND\n";
  }
  Outcome r = box.run({"-o", "big.hex", "big.asm"}, {"", 150000});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Not Enough Memory"));
  EXPECT_EQ(box.names(), (std::vector<std::string>{"big.asm", "big.hex"}));
#endif
}

}  // namespace

TEST(CliKeep, OutputBeingWrittenDoesNotOpenAsASource) {
  // The listing's temporary file is opened first, on descriptor 3.
  Sandbox box;
  box.put("prog.asm", "\tINCL\t'/dev/fd/3'\n\tEND\n");
  Outcome r = box.run({"-l", "a.lst", "prog.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(body(r), "1 Error(s)\n");
  EXPECT_EQ(box.get("a.lst").rfind("V" + std::string(23, ' ') + "\tINCL", 0), 0u)
      << box.get("a.lst");
}

TEST(CliKeep, OutputWhoseIdentityCannotBeFoundIsRefusedFirst) {
  // A name too long to look up might be any file: refused before the object
  // file named ahead of it is created.
  Sandbox box;
  box.put("prog.asm", kProg);
  Outcome r = box.run({"-o", "a.hex", "-l", repeat("x/", 3000) + "l", "prog.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Listing File Did Not Open"));
  EXPECT_EQ(box.names(), std::vector<std::string>{"prog.asm"});
}

TEST(CliKeep, SourceWhoseIdentityCannotBeFoundSimplyDoesNotOpen) {
  Sandbox box;
  Outcome r = box.run({"-l", "x.lst", repeat("x/", 3000) + "p.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(body(r), fatal("Source File Did Not Open"));
  EXPECT_EQ(box.names(), std::vector<std::string>{"x.lst"});
}
