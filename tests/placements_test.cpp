// Placements: every statement of pass 2 that gave bytes, with its address,
// size, file, line, text and chain, as the page's debugger reads them; and
// nothing for statements without bytes, skipped lines or a listing-off run.
#include <gtest/gtest.h>

#include <sstream>

#include "morvik.h"

using namespace morvik;

namespace {

std::string describe(const Placement& p) {
  std::ostringstream s;
  s << std::hex << p.address << std::dec << "+" << p.size << " " << p.file << ":" << p.line << " ["
    << p.text << "]";
  for (const DiagFrame& f : p.context)
    s << (f.kind == DiagFrame::EXPANSION ? " in " + f.name + " at " : " from ") << f.file << ":"
      << f.line;
  return s.str();
}

TEST(Placements, NameEveryStatementThatGaveBytes) {
  Request req;
  req.files["test.asm"] =
      "\tORG\t100H\n"              // 1: no bytes
      "START:\tMVI\tA,1 ! NOP\n"   // 2: two statements on one line
      "TWICE\tMACRO\n"             // 3
      "\tINR\tA\n"                 // 4
      "\tDB\t1,2,3,4,5\n"          // 5: more bytes than one listing line holds
      "\tENDM\n"                   // 6
      "\tTWICE\n"                  // 7
      "\tIF\t0\n\tNOP\n\tENDIF\n"  // 8-10: skipped
      "\tLIST\tOFF\n"              // 11: the listing is off, the placements are not
      "\tINCL\t'part.inc'\n"       // 12
      "\tDS\t2\n"                  // 13: reserved, no bytes
      "\tJMP\tSTART\n"             // 14
      "\tEND\n";
  req.files["part.inc"] = "\tRET\n";
  req.args = {"-l", "test.lst", "test.asm"};
  Result r = assemble(req);
  ASSERT_EQ(r.status, 0) << r.console;
  std::vector<std::string> got;
  for (const Placement& p : r.placements) got.push_back(describe(p));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "100+2 test.asm:2 [START:\tMVI\tA,1 !]",
                     "102+1 test.asm:2 [ NOP]",
                     "103+1 test.asm:4 [\tINR\tA] in TWICE at test.asm:7",
                     "104+5 test.asm:5 [\tDB\t1,2,3,4,5] in TWICE at test.asm:7",
                     "109+1 part.inc:1 [\tRET] from test.asm:12",
                     "10c+3 test.asm:14 [\tJMP\tSTART]",
                 }));
}

TEST(Placements, AreNotGatheredWithoutACollector) {
  MemoryFiles fs;
  fs.files["test.asm"] = "\tNOP\n\tEND\n";
  Result r = assemble(fs, {"test.asm"}, false);
  EXPECT_TRUE(r.placements.empty());
}

}  // namespace
