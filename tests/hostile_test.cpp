// Hostile input: huge lines, names, strings and nesting, bytes that are not
// text, and location counters that wrap. Each case has a stated outcome.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support.h"

using namespace morvik::test;

namespace {
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}
const std::string kBlank24(24, ' ');

// A string literal with its NUL bytes.
template <std::size_t N>
std::string bytes_of(const char (&s)[N]) {
  return std::string(s, N - 1);
}
}  // namespace

TEST(Hostile, MegabyteLineIsListedWhole) {
  std::string line = ";" + std::string(1 << 20, 'x');
  Result r = assemble(line + "\n\tEND\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lst.substr(0, 24 + line.size() + 1), kBlank24 + line + "\n");
}

TEST(Hostile, LongWordsLabelsAndStrings) {
  const std::string w(100000, 'W');
  {  // an opcode that is no opcode: "O" and three reserved bytes
    Result r = assemble("\t" + w + "\n\tEND\n");
    EXPECT_EQ(error_letters(r), "O");
    EXPECT_EQ(object_bytes("\t" + w + "\n\tEND\n"), (std::vector<int>{0, 0, 0}));
  }
  {  // a label is defined, found and listed whole
    Result r = assemble(w + ":\tNOP\n\tJMP " + w + "\n\tEND\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.lst.find("\f0000  " + w + "    \n\f"), std::string::npos);
  }
  {  // a string of 100,000 characters gives all its bytes; pc wraps
    Result r = assemble("\tDB '" + std::string(100000, 'a') + "'\nX:\tNOP\n\tEND\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.hex, "\n"), 100000 / 32 + 2);
    EXPECT_NE(r.lst.find(":\tNOP"), std::string::npos);
    EXPECT_NE(r.lst.find("86a0  X"), std::string::npos);  // 100000 mod 65536
  }
}

TEST(Hostile, DeepNesting) {
  std::string open(100000, '('), close(100000, ')');
  std::vector<int> one = {1, 0};
  EXPECT_EQ(object_bytes("\tDW " + open + "1" + close + "\n\tEND\n"), one);
  Result r = assemble("\tDW " + open + "1\n\tEND\n");
  EXPECT_EQ(error_letters(r), "(");
  std::string minus(100000, '-');  // an even number of signs
  EXPECT_EQ(object_bytes("\tDW " + minus + "1\n\tEND\n"), one);
}

TEST(Hostile, HundredThousandItems) {
  std::string src = "\tDB 0";
  for (int i = 1; i < 100000; i++) src += "," + std::to_string(i & 0xFF);
  Result r = assemble(src + "\n\tEND\n");
  EXPECT_EQ(r.status, 0);
  std::vector<int> bytes = object_bytes(src + "\n\tEND\n");
  ASSERT_EQ(bytes.size(), 100000u);
  for (int i = 0; i < 100000; i++) ASSERT_EQ(bytes[i], i & 0xFF) << i;
  EXPECT_EQ(count(r.lst, "\n"), 25000 + 1);  // four bytes a line, then END
}

TEST(Hostile, LongTitleIsKeptWhole) {
  std::string t(10000, 'T');
  Result r = assemble("\tTITLE '" + t + "'\n\tPAGE\n\tNOP\n\tEND\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.lst, "\f" + t + "\n\n"), 2);  // after PAGE and after END
}

TEST(Hostile, ControlBytesAreKeptInTheListingButIgnored) {
  // NUL, DEL, bytes above 7EH and lone carriage returns, in a label, an
  // opcode, a string and a comment.
  std::string src = bytes_of(
      "L\0B\x80:\tN\rOP\n\tDB 'a\0b\x7f\xff"
      "c\rd' ; \0\r\xfe\n\tJMP LB\n\tEND\n");
  Result r = assemble(src);
  EXPECT_EQ(r.status, 0) << r.lst;
  EXPECT_EQ(object_bytes(src), (std::vector<int>{0x00, 'a', 'b', 'c', 'd', 0xC3, 0, 0}));
  EXPECT_NE(r.lst.find(bytes_of("   0000   00            L\0B\x80:\tN\rOP\n")), std::string::npos);
  EXPECT_NE(r.lst.find(bytes_of("'a\0b\x7f\xff"
                                "c\rd' ; \0\r\xfe\n")),
            std::string::npos);
}

TEST(Hostile, BytesThatAreNotText) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; round++) {
    std::string junk(65536, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    Result r = assemble(junk);
    EXPECT_GE(r.status, 1);
    EXPECT_LE(r.status, 255);
    EXPECT_NE(r.out.find("Error"), std::string::npos);
  }
}

TEST(Hostile, LocationCounterWraps) {
  struct Case {
    const char* source;
    const char* hex;
  };
  const Case cases[] = {
      // bytes run past FFFFH within one record
      {"\tORG 0FFFFH\n\tDB 1,2\n\tNOP\n\tEND\n", ":03FFFF00010200FC\n:00000201FD\n"},
      // DS that wraps moves pc to 0010H
      {"\tORG 0FFF0H\n\tDS 20H\n\tDB 5\n\tEND\n", ":0100100005EA\n:00001101EE\n"},
      // an instruction at FFFEH that runs over the end
      {"\tORG 0FFFEH\n\tJMP 1234H\n\tEND\n", ":03FFFE00C33412F7\n:00000101FE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result r = assemble(c.source);
    EXPECT_EQ(r.status, 0) << r.lst;
    EXPECT_EQ(r.hex, c.hex);
  }
}

// An in-memory output is bounded like a disk: a few lines that expand to
// millions end in "Disk or Directory Full", with what fitted kept.
TEST(Hostile, InMemoryOutputsStopAtTheirLimit) {
  morvik::MemoryFiles fs;
  fs.output_limit = 1 << 16;
  fs.files["test.asm"] = "\tREPT\t10000\n\tDB\t1,2,3,4\n\tENDM\n\tEND\n";
  morvik::Result r = morvik::assemble(fs, {"-l", "test.lst", "-o", "test.hex", "test.asm"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.console.find("Fatal Error -- Disk or Directory Full\n"), std::string::npos);
  EXPECT_LE(r.outputs["test.lst"].size(), fs.output_limit);
  EXPECT_GT(r.outputs["test.lst"].size(), fs.output_limit / 2);
}

// Macros whose text grows at each call stop at 16 MiB of expansion text,
// well inside 256 MiB of address space (without the limit the doubling
// one would reach 1.3 GB before memory ran out).
TEST(Hostile, GrowingExpansionsStopBeforeMemoryRunsOut) {
#ifdef MORVIK_ASAN
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
  const char* cases[] = {
      // one expansion: the argument doubles at each call
      "G\tMACRO\tX\n\tG\tX&X\n\tENDM\n\tG\tAB\n\tEND\n",
      // the open expansions together: each adds a line of 1 MiB to the stack
      "K\tMACRO\tX\n\tDB\t0\t;X\n\tK\tX\n\tENDM\n\tK\t%%%\n\tEND\n",
  };
  for (const char* src : cases) {
    SCOPED_TRACE(src);
    std::string text = src;
    std::size_t pct = text.find("%%%");
    if (pct != std::string::npos) text.replace(pct, 3, std::string(1 << 20, 'x'));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit lim = {256u << 20, 256u << 20};
      ::setrlimit(RLIMIT_AS, &lim);
      Result r = assemble(text);
      bool ok = r.status == 255 &&
                r.out.find("Fatal Error -- Macro Expansion Too Large\n") != std::string::npos;
      ::_exit(ok ? 0 : r.out.find("Not Enough Memory") != std::string::npos ? 2 : 1);
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws)) << "killed by signal " << WTERMSIG(ws);
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "2: out of memory first; 1: another outcome";
  }
#endif
}
