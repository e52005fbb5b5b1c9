// File outputs written in blocks, with and without the writer thread: a run
// on the disk gives the same console, status and files either way, and the
// same files as a run in memory; a write that fails midway (a file size
// limit, in a forked child) ends both at the same statement with the same
// bytes written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support.h"

namespace {

namespace fs = std::filesystem;

struct DiskRun {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;  // every file in the folder after the run
  bool operator==(const DiskRun&) const = default;
};

// Lines of every length class: short statements, DB lines with
// continuation lines, a comment longer than a block, so that both the
// byte-by-byte path and the long-text path cross block boundaries.
std::string big_source() {
  std::string s = "\tTITLE\t'BLOCKS'\n";
  s += "\tREPT\t40000\n\tDB\t1,2,3,4,5,6,7,8,9\n\tNOP\n\tENDM\n";
  s += ";" + std::string(3 << 19, 'c') + "\n";
  s += "\tREPT\t20000\n\tDW\t1234H,5678H\n\tENDM\n\tEND\n";
  return s;
}

// Assembles `source` on the disk in a fresh folder, where the listing
// replaces an older one and the HEX file is new, in a child process whose
// files may grow to `fsize` bytes (0: no limit); collects what it left.
DiskRun run_on_disk(const std::string& source, bool threads, rlim_t fsize) {
  fs::path dir = fs::temp_directory_path() /
                 ("morvik-writer-" + std::to_string(::getpid()) + (threads ? "-t" : "-s"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "test.asm", std::ios::binary) << source;
  std::ofstream(dir / "test.lst") << "an older listing, which the run replaces\n";
  fs::path console_file = fs::temp_directory_path() / (dir.filename().string() + ".console");
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string console;
    morvik::Console con;
    con.capture = &console;
    con.err_capture = &console;
    morvik::DiskFiles disk;
    disk.threads = threads;
    int status = 125;
    if (::chdir(dir.c_str()) == 0) {
      if (fsize) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        struct rlimit lim;
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = fsize;
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      status = morvik::run_main({"-l", "test.lst", "-o", "test.hex", "test.asm"}, disk, con);
    }
    struct rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::ofstream(console_file, std::ios::binary) << console;
    ::_exit(status);
  }
  DiskRun r;
  int ws = 0;
  if (pid > 0 && ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  r.console = morvik::test::read_file(console_file.string());
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "test.asm")
      r.files[e.path().filename().string()] = morvik::test::read_file(e.path().string());
  fs::remove_all(dir);
  fs::remove(console_file);
  return r;
}

}  // namespace

TEST(Writer, BlocksOnDiskAreTheBytesOfARunInMemory) {
  std::string source = big_source();
  morvik::test::Result mem = morvik::test::assemble(source);
  ASSERT_EQ(mem.status, 0) << mem.out;
  ASSERT_GT(mem.lst.size(), 3u * morvik::OutFile::kFileBlock);
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "writer thread" : "no thread");
    DiskRun r = run_on_disk(source, threads, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, mem.out);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_TRUE(r.files["test.lst"] == mem.lst) << "listing differs";
    EXPECT_TRUE(r.files["test.hex"] == mem.hex) << "HEX file differs";
  }
}

// Limits inside the first block, at a block's end, and past two blocks: the
// listing holds exactly what fitted, the HEX file what came before the run
// stopped, and the thread changes none of it.
TEST(Writer, AFailedWriteStopsTheRunWhereItWouldWithoutTheThread) {
  std::string source = big_source();
  for (rlim_t limit : {rlim_t{100000}, rlim_t{morvik::OutFile::kFileBlock},
                       rlim_t{5 * morvik::OutFile::kFileBlock / 2}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    DiskRun plain = run_on_disk(source, false, limit);
    EXPECT_EQ(plain.status, 255);
    EXPECT_NE(plain.console.find("Fatal Error -- Disk or Directory Full\n"), std::string::npos)
        << plain.console;
    EXPECT_EQ(plain.files["test.lst"].size(), limit);
    EXPECT_FALSE(plain.files["test.hex"].empty());
    DiskRun threaded = run_on_disk(source, true, limit);
    EXPECT_TRUE(threaded == plain)
        << "with the thread: status " << threaded.status << ", " << threaded.console << ", listing "
        << threaded.files["test.lst"].size() << " bytes, HEX file "
        << threaded.files["test.hex"].size()
        << " bytes; without: " << plain.files["test.hex"].size();
  }
}
