// The published CPU test programs from ../shared/cpu-tests, run through the
// small CP/M harness: TST8080 and 8080PRE on both models, and the same runs
// through the checked loop (a trace hook on), which must end in exactly
// the state the fast loop reaches. The full exerciser, 8080EXM, takes
// seconds only in a Release build; .ci/run runs it there.
#include <gtest/gtest.h>

#include <string>

#include "cpm_harness.h"

using namespace morvik::sim;

namespace {

struct Case {
  const char* file;
  const char* passes_with;
};

const Case cases[] = {
    {"TST8080.COM", "CPU IS OPERATIONAL"},
    {"8080PRE.COM", "8080 Preliminary tests complete"},
};

TEST(CpuExercisers, PassOnBothModelsWithTraceOffAndOn) {
  for (const Case& c : cases) {
    std::string image;
    if (!test::read_file(std::string(MORVIK_CPU_TESTS) + "/" + c.file, image))
      GTEST_SKIP() << MORVIK_CPU_TESTS << "/" << c.file << " is absent";
    for (Model model : {Model::i8085, Model::i8080}) {
      SCOPED_TRACE(std::string(c.file) + (model == Model::i8085 ? " on the 8085" : " on the 8080"));
      test::CpmHarness fast(model), traced(model);
      ASSERT_TRUE(fast.load(image) && traced.load(image));
      std::uint64_t lines = 0;
      traced.cpu.set_trace([&](const Cpu&) { lines++; });
      EXPECT_TRUE(fast.run(100'000'000));
      EXPECT_TRUE(traced.run(100'000'000));
      EXPECT_NE(fast.console.find(c.passes_with), std::string::npos) << fast.console;
      EXPECT_EQ(traced.console, fast.console);
      EXPECT_EQ(traced.cpu.cycles, fast.cpu.cycles);
      EXPECT_EQ(traced.cpu.instructions, fast.cpu.instructions);
      EXPECT_EQ(lines, fast.cpu.instructions);
      EXPECT_EQ(traced.cpu.regs.psw(), fast.cpu.regs.psw());
      EXPECT_EQ(traced.cpu.regs.hl(), fast.cpu.regs.hl());
      EXPECT_EQ(traced.cpu.regs.SP, fast.cpu.regs.SP);
      EXPECT_TRUE(traced.cpu.mem == fast.cpu.mem);
    }
  }
}

}  // namespace
