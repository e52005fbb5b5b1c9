// morvik::assemble, the in-memory entry shared by the tests, the fuzzer and
// the browser build: what comes back is exactly what the run wrote.
#include <gtest/gtest.h>

#include "morvik.h"

namespace {

TEST(Assemble, OutputsAreTheWrittenFilesOnly) {
  morvik::Request req;
  req.files["a.asm"] = "\tINCL\t'b.inc'\n\tDB\tSEVEN\n\tEND\n";
  req.files["b.inc"] = "SEVEN\tEQU\t7\n";
  req.args = {"-o", "a.hex", "a.asm"};
  morvik::Result r = morvik::assemble(req);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(morvik::BANNER) + "No Errors\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs["a.hex"], ":0100000007F8\n:00000101FE\n");

  // An output may replace an input that the run does not read; it is reported.
  req.args = {"-l", "b.inc", "-o", "a.hex", "a.asm"};
  req.files["a.asm"] = "\tDB\t1\n\tEND\n";
  r = morvik::assemble(req);
  EXPECT_EQ(r.outputs.size(), 2u);
  EXPECT_NE(r.outputs["b.inc"].find("\tDB\t1"), std::string::npos);
}

TEST(Assemble, FatalErrorKeepsWhatWasWritten) {
  morvik::Request req;
  req.files["a.asm"] = "\tEND\n";
  req.args = {"-l", "a.lst", "-o", "a.lst", "a.asm"};  // the second output clashes
  morvik::Result r = morvik::assemble(req);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, std::string(morvik::BANNER) + "Fatal Error -- Object File Did Not Open\n");
  EXPECT_TRUE(r.outputs.empty());

  req.args = {"-l", "a.lst", "missing.asm"};
  r = morvik::assemble(req);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.outputs.count("a.lst"), 1u);  // created before the source failed to open
}

TEST(Assemble, OutputLimitActsAsTheRoomOnADisk) {
  morvik::Request req;
  req.files["a.asm"] = "\tREPT\t2000\n\tNOP\n\tENDM\n\tEND\n";
  req.args = {"-l", "a.lst", "-o", "a.hex", "a.asm"};
  EXPECT_EQ(morvik::assemble(req).status, 0);
  req.output_limit = 4096;
  morvik::Result r = morvik::assemble(req);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, std::string(morvik::BANNER) + "Fatal Error -- Disk or Directory Full\n");
  EXPECT_LE(r.outputs["a.lst"].size(), 4096u);
}

TEST(Assemble, DiagnosticsComeBackWithoutMinusE) {
  morvik::Request req;
  req.files["a.asm"] = "\tINCL\t'b.inc'\n\tEND\n";
  req.files["b.inc"] = "\tNOP\n\tJMP\tNOWHERE\n";
  req.args = {"a.asm"};
  morvik::Result r = morvik::assemble(req);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const morvik::Diagnostic& d = r.diagnostics[0];
  EXPECT_EQ(d.file, "b.inc");
  EXPECT_EQ(d.line, 2u);
  EXPECT_EQ(d.column, 6u);
  EXPECT_EQ(d.letter, 'U');
  ASSERT_EQ(d.context.size(), 1u);
  EXPECT_EQ(d.context[0].file, "a.asm");
  EXPECT_EQ(d.context[0].line, 1u);

  morvik::MemoryFiles fs;
  fs.files = req.files;
  EXPECT_TRUE(morvik::assemble(fs, req.args, false).diagnostics.empty());
}

}  // namespace
