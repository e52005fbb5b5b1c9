// The I/O floor of an assembly run, to be timed against the assembler:
//
//   morvik_floor SOURCE OUTPUT SIZE [OUTPUT SIZE ...]
//
// reads SOURCE twice, as the two passes do, and writes each OUTPUT with SIZE
// bytes of listing-like text, all through 1 MiB buffers. Every byte read is
// summed so that the reads cannot be skipped; the sum is printed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBuffer = 1 << 20;

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "morvik_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

std::uint64_t read_all(const char* name, std::vector<unsigned char>& buf) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) fail("cannot open", name);
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::uint64_t sum = 0;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
    for (std::size_t i = 0; i < n; ++i) sum += buf[i];
  if (std::ferror(f)) fail("cannot read", name);
  std::fclose(f);
  return sum;
}

void write_size(const char* name, std::uint64_t size, std::vector<unsigned char>& buf) {
  static constexpr char kLine[] = "   0100   3e 12            \tMVI\tA,12H\t\t; listing text\n";
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = kLine[i % (sizeof kLine - 1)];
  std::FILE* f = std::fopen(name, "wb");
  if (!f) fail("cannot create", name);
  std::setvbuf(f, nullptr, _IONBF, 0);
  while (size > 0) {
    std::size_t n = size < buf.size() ? std::size_t(size) : buf.size();
    if (std::fwrite(buf.data(), 1, n, f) != n) fail("cannot write", name);
    size -= n;
  }
  if (std::fclose(f) != 0) fail("cannot close", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fputs("usage: morvik_floor SOURCE OUTPUT SIZE [OUTPUT SIZE ...]\n", stderr);
    return 2;
  }
  std::vector<unsigned char> buf(kBuffer);
  std::uint64_t sum = read_all(argv[1], buf);
  sum += read_all(argv[1], buf);
  for (int i = 2; i < argc; i += 2) {
    char* end = nullptr;
    unsigned long long size = std::strtoull(argv[i + 1], &end, 10);
    if (*argv[i + 1] == '\0' || *end != '\0') {
      std::fprintf(stderr, "morvik_floor: bad size %s\n", argv[i + 1]);
      return 2;
    }
    write_size(argv[i], size, buf);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
