// Runs a CP/M .com program on the CPU core under the tests' small harness
// (BDOS 2 and 9, warm boot) and reports instructions per second:
//
//   morvik_simbench [--cpu 8080|8085] [--trace] [--break ADDR] [--max-cycles N] [--expect TEXT]...
//   FILE
//
// It prints the program's console text, then one line of figures. --trace
// writes morvik-run's trace (trace_line, through the TraceWriter that
// `morvik-run --trace=FILE` uses) to /dev/null, so that the figure includes
// the cost of the hook and of the documented line. --break sets a
// breakpoint at ADDR (hex): one the program never reaches measures what
// breakpoints cost. The status is 0 when the program ended with a warm boot
// and printed every --expect text.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpm_harness.h"
#include "sim/trace.h"

using namespace morvik::sim;

int main(int argc, char** argv) {
  Model model = Model::i8085;
  bool trace = false;
  int breakpoint = -1;
  std::uint64_t max_cycles = ~0ull;
  std::vector<std::string> expect;
  const char* file = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--cpu" && i + 1 < argc)
      model = std::strcmp(argv[++i], "8080") ? Model::i8085 : Model::i8080;
    else if (a == "--trace")
      trace = true;
    else if (a == "--break" && i + 1 < argc)
      breakpoint = std::stoi(argv[++i], nullptr, 16);
    else if (a == "--max-cycles" && i + 1 < argc)
      max_cycles = std::stoull(argv[++i]);
    else if (a == "--expect" && i + 1 < argc)
      expect.push_back(argv[++i]);
    else
      file = argv[i];
  }
  std::string image;
  if (!file || !test::read_file(file, image)) {
    std::fprintf(stderr,
                 "usage: morvik_simbench [--cpu 8080|8085] [--trace] [--break ADDR] [--max-cycles "
                 "N] [--expect "
                 "TEXT]... FILE\n");
    return 2;
  }
  test::CpmHarness h(model);
  if (!h.load(image)) return std::fprintf(stderr, "%s: too large\n", file), 2;
  std::FILE* sink = trace ? std::fopen("/dev/null", "wb") : nullptr;
  if (trace && !sink) return std::fprintf(stderr, "/dev/null does not open\n"), 2;
  TraceWriter tracer(sink);
  if (trace) h.cpu.set_trace([&](const Cpu& c) { tracer.line(c); });
  if (breakpoint >= 0) h.cpu.set_breakpoint(static_cast<std::uint16_t>(breakpoint));
  auto t0 = std::chrono::steady_clock::now();
  bool booted = h.run(max_cycles);
  if (trace) tracer.flush();  // the last block's write counted too
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fputs(h.console.c_str(), stdout);
  if (!h.console.empty() && h.console.back() != '\n') std::putchar('\n');
  std::printf("%s: %llu instructions, %llu T-states in %.3f s: %.1f million instructions/s%s\n",
              file, static_cast<unsigned long long>(h.cpu.instructions),
              static_cast<unsigned long long>(h.cpu.cycles), s, h.cpu.instructions / s / 1e6,
              trace             ? " (trace on)"
              : breakpoint >= 0 ? " (a breakpoint set)"
                                : "");
  int status = booted ? 0 : 1;
  if (sink) std::fclose(sink);
  for (const std::string& e : expect)
    if (h.console.find(e) == std::string::npos) std::printf("missing: %s\n", e.c_str()), status = 1;
  return status;
}
