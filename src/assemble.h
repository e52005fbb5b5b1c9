// MORVIK: one run with every file in memory (assemble.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "files.h"
#include "placements.h"

namespace morvik {

// ---------------------------------------------------------------- in memory
// One run with every file in memory: the tests, the fuzzer and the browser
// build all assemble through here, so they see exactly what the command line
// does. `args` is the command line after the program name.
struct Request {
  std::map<std::string, std::string> files;  // name -> contents
  std::vector<std::string> args;
  // Bytes each output may hold, like the room on a disk: past it a write
  // fails and the run ends in "Disk or Directory Full".
  std::size_t output_limit = static_cast<std::size_t>(-1);
};

struct Result {
  int status = 0;
  std::string console;                         // standard output: banner, warnings, count
  std::string err;                             // standard error
  std::map<std::string, std::string> outputs;  // every file the run wrote, by name
  std::vector<Diagnostic> diagnostics;         // the run's errors, with or without -e
  std::vector<Placement> placements;           // where each statement's bytes came from
};

Result assemble(const Request& req);
// The same on a file system the caller prepared (the fuzzer limits what
// INCL may open); its files are left as the run leaves them. Without
// `collect`, no diagnostics or placements are gathered, as in the executable.
Result assemble(MemoryFiles& fs, const std::vector<std::string>& args, bool collect = true);

}  // namespace morvik
