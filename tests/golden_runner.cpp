// Golden end-to-end cases. Each folder under the root given on the command
// line is one case:
//
//   test.asm            the source (plus any files it includes)
//   args                optional: the command line, default "-l test.lst -o test.hex test.asm"
//   expected/console    the console text, then "[status N]"
//   expected/stderr     what the run writes on standard error; without this
//                       file the run must write nothing there
//   expected/<file>     every file the run writes, byte for byte
//
// The case's files are copied to a scratch folder, the assembler runs there
// in-process, and every output is compared exactly; a file that the run
// writes but the case does not expect fails too, and so does an input that
// the run changes. Two more checks come free:
// the HEX file is the same without the listing, and a second run in the same
// process gives the same results.
//
// MORVIK_UPDATE=1 rewrites the expected files from the actual ones (review
// the diff before committing).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "morvik.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

// A line with its control characters made visible.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      continue;  // lines are shown one per row
    else if (c == '\t')
      out += "\\t";
    else if (c == '\f')
      out += "\\f";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c > 0x7E) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size() - 1;
    v.push_back(s.substr(pos, end - pos + 1));
    pos = end + 1;
  }
  return v;
}

// The first difference with a little context, or "" when equal.
std::string first_difference(const std::string& want, const std::string& got) {
  if (want == got) return "";
  std::vector<std::string> a = lines_of(want), b = lines_of(got);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  std::ostringstream msg;
  msg << "first difference at line " << i + 1 << "\n";
  std::size_t from = i >= 2 ? i - 2 : 0;
  for (std::size_t k = from; k < i; k++) msg << "    " << visible(a[k]) << "\n";
  for (std::size_t k = i; k < a.size() && k < i + 3; k++) msg << "  - " << visible(a[k]) << "\n";
  for (std::size_t k = i; k < b.size() && k < i + 3; k++) msg << "  + " << visible(b[k]) << "\n";
  if (i >= a.size()) msg << "  (expected ends here)\n";
  if (i >= b.size()) msg << "  (actual ends here)\n";
  return msg.str();
}

struct Outcome {
  std::map<std::string, std::string> files;  // written by the run, plus "console"
};

// Runs one case in a fresh scratch folder and collects what it wrote;
// `fused` is FileSystem::fused_scan.
Outcome run_case(const fs::path& dir, const std::vector<std::string>& args, const char* tag,
                 bool fused = true) {
  fs::path scratch = fs::temp_directory_path() / ("morvik-golden-" + std::to_string(::getpid()) +
                                                  "-" + tag + "-" + dir.filename().string());
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  std::set<std::string> inputs;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name == "expected" || name == "args") continue;
    fs::copy(e.path(), scratch / name, fs::copy_options::recursive);
    inputs.insert(name);
  }
  fs::path old = fs::current_path();
  fs::current_path(scratch);
  std::string console, err;
  morvik::Console con;
  con.capture = &console;
  con.err_capture = &err;
  morvik::DiskFiles disk;
  disk.fused_scan = fused;
  int status = morvik::run_main(args, disk, con);
  fs::current_path(old);

  Outcome o;
  o.files["console"] = console + "[status " + std::to_string(status) + "]\n";
  if (!err.empty()) o.files["stderr"] = err;
  // Every new file, also in the case's folders, by its name relative to the case.
  for (const auto& e : fs::recursive_directory_iterator(scratch)) {
    fs::path rel = e.path().lexically_relative(scratch);
    if (inputs.count(rel.begin()->string()) && fs::exists(dir / rel)) continue;
    if (e.is_regular_file()) o.files[rel.generic_string()] = read_file(e.path());
  }
  // An input that the run changed or removed counts as written.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    fs::path rel = e.path().lexically_relative(dir);
    if (!e.is_regular_file() || *rel.begin() == "expected" || rel == "args") continue;
    fs::path now = scratch / rel;
    std::string was = read_file(e.path());
    if (!fs::exists(now))
      o.files[rel.string()] = "(removed)";
    else if (read_file(now) != was)
      o.files[rel.string()] = read_file(now);
  }
  fs::remove_all(scratch);
  return o;
}

class Golden : public testing::Test {
 public:
  explicit Golden(fs::path dir) : dir_(std::move(dir)) {}
  void TestBody() override {
    std::vector<std::string> args = {"-l", "test.lst", "-o", "test.hex", "test.asm"};
    bool default_args = true;
    if (fs::exists(dir_ / "args")) {
      args = split_args(read_file(dir_ / "args"));
      default_args = false;
    }
    Outcome got = run_case(dir_, args, "a");
    fs::path exp = dir_ / "expected";

    if (std::getenv("MORVIK_UPDATE")) {
      fs::remove_all(exp);
      fs::create_directories(exp);
      for (const auto& [name, text] : got.files) {
        fs::create_directories((exp / name).parent_path());
        write_file(exp / name, text);
      }
      return;
    }

    std::map<std::string, std::string> want;
    if (fs::exists(exp))
      for (const auto& e : fs::recursive_directory_iterator(exp))
        if (e.is_regular_file())
          want[e.path().lexically_relative(exp).generic_string()] = read_file(e.path());
    for (const auto& [name, text] : want) {
      auto it = got.files.find(name);
      if (it == got.files.end()) {
        ADD_FAILURE() << name << ": expected, but the run did not write it";
        continue;
      }
      std::string d = first_difference(text, it->second);
      EXPECT_EQ(d, "") << name << ": " << d;
    }
    for (const auto& [name, text] : got.files)
      if (!want.count(name)) ADD_FAILURE() << name << ": written, but not expected";

    // The same results a second time in the same process.
    Outcome again = run_case(dir_, args, "b");
    EXPECT_TRUE(again.files == got.files) << "a second run in one process differs";

    // -e changes nothing but standard error, where each counted error has
    // one line.
    std::vector<std::string> with_e = args;
    with_e.insert(with_e.begin(), "-e");
    Outcome e = run_case(dir_, with_e, "e");
    // Without the one scan of plain instructions: the same results,
    // standard error included.
    EXPECT_TRUE(run_case(dir_, args, "f", false).files == got.files)
        << "a run without the one scan of plain instructions differs";
    EXPECT_TRUE(run_case(dir_, with_e, "g", false).files == e.files)
        << "a run with -e without the one scan of plain instructions differs";
    std::string err = e.files["stderr"];
    e.files.erase("stderr");
    Outcome plain = got;
    plain.files.erase("stderr");
    EXPECT_TRUE(e.files == plain.files) << "-e changes an output";
    const std::string& console = plain.files["console"];
    std::size_t count_at = console.rfind(" Error(s)\n");
    if (console.find("Fatal Error -- ") == std::string::npos) {
      std::size_t from = console.rfind('\n', count_at) + 1;
      unsigned want = count_at == std::string::npos ? 0 : std::stoul(console.substr(from));
      unsigned lines = 0;
      for (std::size_t p = err.find(": error: "); p != std::string::npos;
           p = err.find(": error: ", p + 1))
        lines++;
      EXPECT_EQ(lines, want) << "-e prints one line per counted error\n" << err;
    }

    // The object file does not depend on the listing.
    if (default_args && got.files.count("test.hex")) {
      Outcome nolist = run_case(dir_, {"-o", "test.hex", "test.asm"}, "c");
      EXPECT_EQ(first_difference(got.files["test.hex"], nolist.files["test.hex"]), "")
          << "the HEX file changes when no listing is written";
    }
  }

 private:
  fs::path dir_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvik_golden [gtest flags] CASES_FOLDER\n");
    return 2;
  }
  g_root = fs::absolute(argv[1]);
  std::vector<fs::path> cases;
  for (const auto& e : fs::directory_iterator(g_root))
    if (e.is_directory() && fs::exists(e.path() / "test.asm")) cases.push_back(e.path());
  std::sort(cases.begin(), cases.end());
  for (const fs::path& dir : cases) {
    testing::RegisterTest("Golden", dir.filename().string().c_str(), nullptr, nullptr, __FILE__,
                          __LINE__, [dir]() -> testing::Test* { return new Golden(dir); });
  }
  return RUN_ALL_TESTS();
}
