// The command line, the console and the exit status, run through the real
// executable: every run gets a fresh empty folder as its working directory,
// the arguments go to execv unchanged (no shell), and stdout, stderr and the
// exit status are captured.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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
  bool err_to_out = false;   // standard error shares standard output's destination
  bool as_other = false;     // run as an unprivileged user when the tests run as root
  int signal = 0;            // sent once the run holds a descriptor above 3 (a second output)
  std::string program = "";  // another program to run (found in PATH), the assembler's folder first
};

// The user a run as_other gets when the tests run as root.
constexpr uid_t kOther = 65534;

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
    // Open to a run as another user; the files made inside stay the tests' own.
    ::chmod(root_.c_str(), 0755);
    ::chmod(dir_.c_str(), 0777);
  }
  ~Sandbox() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec))
      if (e.is_directory(ec)) ::chmod(e.path().c_str(), 0755);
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
    std::string exe = with.program.empty() ? MORVIK_EXE : with.program;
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
      if (with.as_other && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0))
        ::_exit(124);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (!with.program.empty()) {
        std::string path = fs::path(MORVIK_EXE).parent_path().string() + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        ::setenv("PATH", path.c_str(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    if (with.signal) {
      // The run holds its first output and blocks on the next (a FIFO).
      std::string fd4 = "/proc/" + std::to_string(pid) + "/fd/4";
      for (int i = 0; i < 500 && ::access(fd4.c_str(), F_OK) != 0; i++) ::usleep(10000);
      ::usleep(50000);
      ::kill(pid, with.signal);
    }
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
  // A source without lines is named at its line 1.
  EXPECT_EQ(box.run({"-e", "/proc/self/mem"}).err,
            "/proc/self/mem:1:1: fatal error: Error Reading Source File\n");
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
const char* const LISTING_DID_NOT_OPEN = "Listing File Did Not Open";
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

// ------------------------------------------- a run that never starts writes nothing

TEST(CliKeep, RunEndingBeforeItsFirstPassLeavesEveryOutputAsItWas) {
  const std::string clash = "Object File Did Not Open";
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"-l", "prog.asm"}, "No Source File Specified"},  // the source name forgotten
      {{"-o", "good.hex", "hlelo.asm"}, "Source File Did Not Open"},
      {{"-l", "good.lst", "-o", "good.hex", "-b", "good.bin", "nosuch.asm"},
       "Source File Did Not Open"},
      {{"-l", "good.lst", "-o", "nodir/x.hex", "prog.asm"}, OBJECT_DID_NOT_OPEN},
      {{"-b", "good.bin", "prog.asm", "--fill=300"}, "Illegal --fill Value '300'"},
      {{"-o", "good.hex", "prog.asm", "-D", "1X"}, "Illegal -D Symbol Name '1X'"},
      {{"-l", "good.lst", "-o", "good.lst", "prog.asm"}, clash},
  };
  const std::pair<std::string, std::string> old[] = {
      {"good.lst", "old listing\n"}, {"good.hex", "old hex\n"}, {"good.bin", "old image"}};
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Sandbox box;
    box.put("prog.asm", kProg);
    for (const auto& [name, text] : old) box.put(name, text);
    std::vector<std::string> before = box.names();
    Outcome r = box.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(body(r), fatal(c.message));
    EXPECT_EQ(box.names(), before);
    EXPECT_EQ(box.get("prog.asm"), kProg);
    for (const auto& [name, text] : old) EXPECT_EQ(box.get(name), text) << name;
  }
}

TEST(CliKeep, InterruptedRunLeavesNoTemporaryFile) {
  // The listing is opened, then the run blocks opening a FIFO nobody reads.
  std::vector<int> sigs = {SIGINT, SIGTERM, SIGHUP};
  {
    Sandbox probe;  // an unnamed temporary file leaves nothing even when killed
    int fd = ::open(probe.path(".").c_str(), O_WRONLY | O_TMPFILE, 0600);
    if (fd >= 0) sigs.push_back(SIGKILL), ::close(fd);
  }
  for (int sig : sigs) {
    SCOPED_TRACE(sig);
    Sandbox box;
    box.put("prog.asm", kProg);
    box.put("a.lst", "old\n");
    ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
    With with;
    with.signal = sig;
    Outcome r = box.run({"-l", "a.lst", "-o", "fifo", "prog.asm"}, with);
    EXPECT_EQ(r.status, -sig);
    EXPECT_EQ(box.names(), (std::vector<std::string>{"a.lst", "fifo", "prog.asm"}));
    EXPECT_EQ(box.get("a.lst"), "old\n");
  }
}

TEST(CliKeep, InterruptedRunRemovesItsNamedTemporaryFile) {
  // Without /proc the temporary file gets its name at once; the signal
  // handler removes it. A mount namespace hides /proc from the run alone.
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root and unshare";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Sandbox box;
    box.put("prog.asm", kProg);
    box.put("a.lst", "old\n");
    ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
    With with;
    with.signal = sig;
    with.program = "unshare";
    Outcome r = box.run({"-m", "--propagation", "private", "sh", "-c",
                         "umount -l /proc && exec \"$0\" -l a.lst -o fifo prog.asm", MORVIK_EXE},
                        with);
    EXPECT_EQ(r.status, -sig);
    EXPECT_EQ(box.names(), (std::vector<std::string>{"a.lst", "fifo", "prog.asm"}));
    EXPECT_EQ(box.get("a.lst"), "old\n");
  }
}

// ------------------------------------------------ outputs written in place

// Where the target cannot be replaced (a folder that takes no new file, or
// a sticky folder and a file of someone else's), it is written in place: an
// INCL that reaches it ends the run with its "Did Not Open", and it is not
// emptied before every output has opened.
struct InPlaceCase {
  Args args;
  std::string message;                                     // "" for a clean run
  std::vector<std::pair<std::string, std::string>> after;  // files and what they hold
};

void expect_in_place(const std::string& folder, mode_t mode,
                     const std::vector<InPlaceCase>& cases) {
  const std::string old = "old text, longer than what replaces it\n";
  for (const InPlaceCase& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Sandbox box;
    fs::create_directory(box.path(folder));
    box.put(folder + "/p.asm", kUsesDefs);
    box.put(folder + "/defs.inc", kDefs);
    box.put(folder + "/old.hex", old);
    box.put(folder + "/mine.hex", old);
    for (const char* f : {"p.asm", "defs.inc", "old.hex"})
      ASSERT_EQ(::chmod(box.path(folder + "/" + f).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(box.path(folder + "/mine.hex").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(box.path(folder).c_str(), mode), 0);
    With with;
    with.as_other = true;
    Outcome r = box.run(c.args, with);
    EXPECT_EQ(body(r), c.message.empty() ? "No Errors\n" : fatal(c.message));
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 255);
    EXPECT_EQ(box.get(folder + "/defs.inc"), kDefs);
    for (const auto& [name, text] : c.after)
      EXPECT_EQ(box.get(folder + "/" + name), text == "old" ? old : text) << name;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(box.path(folder)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"defs.inc", "mine.hex", "old.hex", "p.asm"}));
  }
}

const std::string kUsesDefsHex = ":020000003E0CB4\n:00000201FD\n";

TEST(CliInPlace, FolderThatTakesNoNewFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a run as another user needs root";
  expect_in_place("ro", 0555,
                  {
                      {{"-o", "ro/old.hex", "ro/p.asm"}, "", {{"old.hex", kUsesDefsHex}}},
                      // The listing is the INCL file: the run ends there, the file intact.
                      {{"-l", "ro/defs.inc", "ro/p.asm"}, LISTING_DID_NOT_OPEN, {}},
                      // In its passes the run ends as a renamed output's would:
                      // the other output holds what was written, here nothing.
                      {{"-o", "ro/defs.inc", "-l", "ro/old.hex", "ro/p.asm"},
                       OBJECT_DID_NOT_OPEN,
                       {{"old.hex", ""}}},
                      // A later output that does not open: the earlier is not emptied.
                      {{"-o", "ro/old.hex", "-l", "ro/new.lst", "ro/p.asm"},
                       LISTING_DID_NOT_OPEN,
                       {{"old.hex", "old"}}},
                  });
}

TEST(CliInPlace, StickyFolderAndAFileOfSomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  expect_in_place("tmp", 01777,
                  {
                      {{"-o", "tmp/old.hex", "tmp/p.asm"}, "", {{"old.hex", kUsesDefsHex}}},
                      {{"-l", "tmp/defs.inc", "tmp/p.asm"}, LISTING_DID_NOT_OPEN, {}},
                      // Neither replaced nor written: refused at the start.
                      {{"-o", "tmp/old.hex", "-l", "tmp/mine.hex", "tmp/p.asm"},
                       LISTING_DID_NOT_OPEN,
                       {{"old.hex", "old"}, {"mine.hex", "old"}}},
                  });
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
                         "    1 | \tMVI A,300\n      | \t      ^\n1 Error(s)\n");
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

// ------------------------------------------------------------ make

namespace {

bool have_make() { return std::system("make --version >/dev/null 2>&1") == 0; }

// The rule for make that the README and the manual page show, as a Makefile.
std::string documented_rule(bool manual) {
  std::string text = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) +
                                             (manual ? "/doc/morvik.1" : "/README.md"));
  std::string from = manual ? "\\&.DELETE_ON_ERROR:" : "```make\n";
  std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  if (!manual) a += from.size();
  std::size_t b = text.find(manual ? ".EE" : "```", a);
  std::string rule = text.substr(a, b - a), out;
  for (std::size_t i = 0; i < rule.size(); i++) {  // the manual's escapes
    if (manual && rule[i] == '\\' && i + 1 < rule.size() &&
        (rule[i + 1] == '-' || rule[i + 1] == '&')) {
      if (rule[++i] == '-') out += '-';
      continue;
    }
    out += rule[i];
  }
  return out;
}

void set_mtime(const fs::path& p, std::time_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(CliMake, DocumentedRuleRebuildsAfterAFailedRun) {
  if (!have_make()) GTEST_SKIP() << "no make";
  const std::string runs_once = "MORVIK 8085";
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual page" : "README");
    Sandbox box;
    std::string rule = documented_rule(manual);
    ASSERT_NE(rule.find("&:"), std::string::npos) << rule;
    box.put("Makefile", rule);
    fs::create_directory(box.path("inc"));
    box.put("inc/defs.inc", "X\tEQU\t12\n");
    box.put("rom.asm", "\tINCL\t'defs.inc'\n\tMVI\tA,Y\n\tEND\n");
    With make;
    make.program = "make";
    // A failed run leaves no target behind, so the next make runs again.
    for (int i = 0; i < 2; i++) {
      Outcome r = box.run({}, make);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_EQ(count(r.out, runs_once), 1) << r.out;
      EXPECT_FALSE(box.has("rom.hex"));
      EXPECT_FALSE(box.has("rom.bin"));
    }
    box.put("rom.asm", "\tINCL\t'defs.inc'\n\tMVI\tA,X\n\tEND\n");
    Outcome fixed = box.run({}, make);
    EXPECT_EQ(fixed.status, 0) << fixed.out << fixed.err;
    EXPECT_EQ(box.get("rom.hex"), ":020000003E0CB4\n:00000201FD\n");
    EXPECT_EQ(box.get("rom.bin"), "\x3E\x0C");
    Outcome again = box.run({}, make);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(count(again.out, runs_once), 0) << again.out;
    // A changed include makes one run for both targets, also in parallel.
    for (const char* f : {"rom.asm", "rom.hex", "rom.bin", "rom.d"})
      set_mtime(box.path(f), 1000000);
    set_mtime(box.path("inc/defs.inc"), 2000000);
    Outcome parallel = box.run({"-j4"}, make);
    EXPECT_EQ(parallel.status, 0) << parallel.out << parallel.err;
    EXPECT_EQ(count(parallel.out, runs_once), 1) << parallel.out;
  }
}

TEST(CliMake, DependencyFileNamesReadBackAsWritten) {
  if (!have_make()) GTEST_SKIP() << "no make";
  struct Case {
    std::string name;
    bool own_rule;  // make survives the file's deletion
  } cases[] = {
      {"a:b.inc", true}, {"p%q.inc", true},   {"s*t.inc", true},    {"e=f.inc", true},
      {"h#i.inc", true}, {"d$e.inc", true},   {"sp ace.inc", true}, {"br[a]c.inc", true},
      {"q?m.inc", true}, {"b\\ s.inc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.put(c.name, "X\tEQU\t1\n");
    box.put("x.asm", "\tINCL\t'" + c.name + "'\n\tEND\n");
    box.put("Makefile", "x.hex: x.asm\n\ttouch x.hex\ninclude x.d\n");
    Outcome as = box.run({"-o", "x.hex", "-M", "x.d", "x.asm"});
    ASSERT_EQ(as.status, 0) << as.out;
    for (const char* f : {"x.asm", "x.hex", "x.d", "Makefile"}) set_mtime(box.path(f), 2000000);
    set_mtime(box.path(c.name), 1000000);
    With make;
    make.program = "make";
    Outcome fresh = box.run({"-q", "x.hex"}, make);
    EXPECT_EQ(fresh.status, 0) << box.get("x.d") << fresh.err;
    set_mtime(box.path(c.name), 3000000);
    Outcome stale = box.run({"-q", "x.hex"}, make);
    EXPECT_EQ(stale.status, 1) << box.get("x.d") << stale.err;
    if (!c.own_rule) continue;
    fs::remove(box.path(c.name));
    Outcome gone = box.run({"-q", "x.hex"}, make);
    EXPECT_EQ(gone.status, 1) << box.get("x.d") << gone.err;
  }
}

}  // namespace

// ------------------------------------------------ -e explains the console

namespace {

// With -e every warning names its option or file, and every "Did Not Open"
// its file and the reason, on standard error; the console stays the same.
TEST(CliNotes, WarningsAndFilesThatDoNotOpenAreExplained) {
  const std::string w = "morvik: warning: ", e = "morvik: error: ";
  struct Case {
    Args args;  // -e goes first
    std::string err;
  } cases[] = {
      {{"--fil=0", "--undocumentd", "-x", "prog.asm"},
       w + "unknown option '--fil=0'; did you mean '--fill'?\n" + w +
           "unknown option '--undocumentd'; did you mean '--undocumented'?\n" + w +
           "unknown option '-x'\n"},
      {{"prog.asm", "-l"}, w + "option '-l' ignored: no file name follows\n"},
      {{"prog.asm", "--include-dir"},
       w + "option '--include-dir' ignored: no folder name follows\n"},
      {{"prog.asm", "b.asm", "-o", "a.hex", "-o", "b.hex"},
       w + "extra source file 'b.asm' ignored: the first one is used\n" + w +
           "extra object file 'b.hex' ignored: the first one is used\n"},
      {{"-o", "good.hex", "hlelo.asm"},
       e + "cannot open the source file 'hlelo.asm': no such file or folder\n"},
      {{"sub"}, e + "cannot open the source file 'sub': it is a folder\n"},
      {{"-l", "sub", "prog.asm"}, e + "cannot open the listing file 'sub': it is a folder\n"},
      {{"-b", "nodir/x.bin", "prog.asm"},
       e + "cannot open the binary file 'nodir/x.bin': no such file or folder\n"},
      {{"-o", "prog.asm", "prog.asm"},
       e + "cannot open the object file 'prog.asm': it is the source file 'prog.asm'\n"},
      {{"-l", "x", "-M", "./x", "prog.asm"},
       e + "cannot open the dependency file './x': it is the same file as the output 'x'\n"},
      {{"-M", "defs.inc", "uses.asm"},
       e + "cannot open the dependency file 'defs.inc': it is a source of this run\n"},
      // an INCL that reaches an output ends the run there
      {{"-o", "defs.inc", "uses.asm"},
       e + "cannot open the object file 'defs.inc': INCL reads it as a source, and it is left as "
           "it was\nuses.asm:1:2: fatal error: Object File Did Not Open\n"
           "    1 | \tINCL\t'defs.inc'\n      | \t^\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Sandbox box;
    box.put("prog.asm", kProg);
    box.put("good.hex", "old\n");
    box.put("defs.inc", kDefs);
    box.put("uses.asm", kUsesDefs);
    fs::create_directory(box.path("sub"));
    Outcome plain = box.run(c.args);
    Args with_e = c.args;
    with_e.insert(with_e.begin(), "-e");
    Outcome r = box.run(with_e);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(plain.err, "");
  }
}

}  // namespace

// ------------------------------------------------------------ the docs

// The README's CP/M walk-through, run in a copy of examples/cpm.
TEST(CliDocs, CpmExampleAssemblesAsTheReadmeSays) {
  const std::string dir = std::string(MORVIK_SOURCE_DIR) + "/examples/cpm/";
  std::string readme = morvik::test::read_file(std::string(MORVIK_SOURCE_DIR) + "/README.md");
  std::size_t at = readme.find("morvik --mac ");
  ASSERT_NE(at, std::string::npos);
  Args args;
  std::istringstream words(readme.substr(at + 7, readme.find('\n', at) - at - 7));
  for (std::string w; words >> w;) args.push_back(w);
  Sandbox box;
  fs::create_directory(box.path("lib"));
  for (const char* f : {"dump.asm", "lib/cpm.lib"}) box.put(f, morvik::test::read_file(dir + f));
  Outcome r = box.run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r), "No Errors\n");
  std::string com = box.get("dump.com");
  // LXI D,BANNER: the program starts with its first PUTS, at 100H.
  ASSERT_GE(com.size(), 3u);
  EXPECT_EQ(com.substr(0, 1), "\x11");
  EXPECT_EQ(box.get("dump.hex").rfind(":20010000115E01", 0), 0u) << box.get("dump.hex");
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The README's -e session and every "morvik: ..." line of the README and of
// the manual page are what a run prints.
TEST(CliDocs, ErrorExamplesAreWhatARunPrints) {
  const std::string src = MORVIK_SOURCE_DIR;
  std::string readme = morvik::test::read_file(src + "/README.md");
  std::string page = morvik::test::read_file(src + "/doc/morvik.1");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\-", "-"}})
    for (std::size_t p = page.find(from); p != std::string::npos; p = page.find(from, p))
      page.replace(p, from.size(), to);

  std::size_t at = readme.find("```\n$ morvik -e");
  ASSERT_NE(at, std::string::npos);
  at += 4;
  std::string block = readme.substr(at, readme.find("```", at) - at);
  std::string command = block.substr(0, block.find('\n'));
  Args args;
  std::istringstream words(command.substr(std::string("$ morvik ").size()));
  for (std::string w; words >> w;) args.push_back(w);
  {
    Sandbox box;
    fs::create_directory(box.path("inc"));
    for (const char* f : {"prog.asm", "inc/defs.asm"})
      box.put(f, morvik::test::read_file(src + "/tests/readme/" + f));
    EXPECT_EQ(box.run(args).err, block.substr(command.size() + 1)) << command;
  }

  const Args runs[] = {
      {"--fil=0", "prog.asm"},
      {"prog.asm", "-l"},
      {"prog.asm", "-l", "a.lst", "-l", "b.lst"},
      {"hlelo.asm"},
      {"-l", "out/", "prog.asm"},
      {"-o", "prog.asm", "prog.asm"},
      {"-b", "nodir/p.bin", "prog.asm"},
      {"-M", "defs.inc", "uses.asm"},
      {"-s", "prog.asm", "prog.asm"},
  };
  std::set<std::string> printed;
  for (const Args& r : runs) {
    Sandbox box;
    box.put("prog.asm", kProg);
    box.put("defs.inc", kDefs);
    box.put("uses.asm", kUsesDefs);
    fs::create_directory(box.path("out"));
    Args with_e = r;
    with_e.insert(with_e.begin(), "-e");
    for (const std::string& l : lines_of(box.run(with_e).err)) printed.insert(l);
  }
  for (const std::string* doc : {&readme, &page}) {
    bool any = false;
    for (const std::string& l : lines_of(*doc))
      if (l.rfind("morvik: warning: ", 0) == 0 || l.rfind("morvik: error: ", 0) == 0) {
        any = true;
        EXPECT_TRUE(printed.count(l)) << "no run prints: " << l;
      }
    EXPECT_TRUE(any) << "no example found";
  }
}

}  // namespace
