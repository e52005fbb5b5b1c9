// A source file read from the disk line by line: lines that cross the
// reader's blocks, or are longer than a block, come out whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"

using namespace morvik;

namespace {

// The size of the reader's blocks, so that the rows can put a line end
// right at a block's end or a line across several blocks.
constexpr std::size_t kBlock = SourceFile::kReadBlock;

// Lines of `width` bytes with their '\n' up to `size` bytes in all.
std::string short_lines(std::size_t size, std::size_t width) {
  std::string s;
  while (s.size() + width <= size) s += std::string(width - 1, 'a' + s.size() % 26) + "\n";
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    v.push_back(text.substr(at, end - at));
    at = end;
  }
  return v;
}

}  // namespace

TEST(SourceFile, LinesAcrossBlocksComeOutWhole) {
  struct Row {
    const char* what;
    std::string text;
  };
  const std::string filled = short_lines(kBlock, 32);  // ends right at the first block's end
  const std::vector<Row> rows = {
      {"short lines over several blocks", short_lines(3 * kBlock + 1000, 37)},
      {"a line end at a block's end", filled + "NEXT\n"},
      {"a line longer than two blocks", "A\n" + std::string(2 * kBlock + 5, 'x') + "\nB\n"},
      {"a last line without its newline", short_lines(kBlock + 50, 41) + "END"},
      {"a line that fills a block to its last byte", std::string(kBlock - 1, 'y') + "\n"},
  };
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::string name = (dir / ("morvik-source-" + std::to_string(::getpid()) + ".asm")).string();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    {
      std::ofstream out(name, std::ios::binary);
      out << r.text;
    }
    std::unique_ptr<SourceFile> f = SourceFile::open(name);
    ASSERT_TRUE(f);
    std::vector<std::string> got;
    for (;;) {
      f->next_line();
      if (f->line.empty()) break;
      got.emplace_back(f->line);
      EXPECT_EQ(f->lineno, got.size());
    }
    EXPECT_FALSE(f->error());
    std::vector<std::string> want = lines_of(r.text);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  }
  std::remove(name.c_str());
}
