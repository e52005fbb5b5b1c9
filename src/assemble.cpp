// In-memory runs: a set of files and a command line in, the console text,
// the status and every written file out. The same run_main as the
// executable, on a MemoryFiles, so nothing here decides anything.
#include "morvik.h"

namespace morvik {

Result assemble(MemoryFiles& fs, const std::vector<std::string>& args, bool collect) {
  Result r;
  Console con;
  con.capture = &r.console;
  con.err_capture = &r.err;
  if (collect) {
    con.diagnostics = &r.diagnostics;
    con.placements = &r.placements;
  }
  fs.created.clear();
  r.status = run_main(args, fs, con);
  for (const std::string& name : fs.created) r.outputs[name] = fs.files[name];
  return r;
}

Result assemble(const Request& req) {
  MemoryFiles fs;
  fs.files = req.files;
  fs.output_limit = req.output_limit;
  return assemble(fs, req.args);
}

}  // namespace morvik
