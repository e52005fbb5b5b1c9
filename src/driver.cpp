// The driver: the banner, the command line, the two passes over the source
// statement by statement, and the end of the run (listing, object file, the
// error count and the exit status).
#include "morvik.h"

namespace morvik {

const char* const BANNER = "MORVIK 8085 Cross-Assembler, version 1.0\n\n";

namespace {
// What one command-line argument asks for, in the order given.
struct Action {
  enum What { WARN, LISTING, OBJECT, SOURCE } what;
  std::string name;           // the file, for LISTING, OBJECT and SOURCE
  const char* msg = nullptr;  // the warning, for WARN
};

std::vector<Action> read_args(const std::vector<std::string>& args, Options& opts) {
  std::vector<Action> plan;
  bool have_source = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--mac") {  // the MAC dialect
      opts.mac = true;
      continue;
    }
    if (a == "-e" || a == "-E" || a == "--errors") {
      opts.errors = true;
      continue;
    }
    if (a.empty() || a[0] != '-') {
      if (have_source)
        plan.push_back({Action::WARN, "", "Extra Source File Ignored"});
      else
        plan.push_back({Action::SOURCE, a});
      have_source = true;
      continue;
    }
    char letter = a.size() > 1 ? a[1] : 0;
    bool is_list = letter == 'l' || letter == 'L';
    if (!is_list && letter != 'o' && letter != 'O') {
      plan.push_back({Action::WARN, "", "Illegal Option Ignored"});
      continue;
    }
    std::string name = a.substr(2);
    if (name.empty()) {
      if (i + 1 == args.size()) {
        plan.push_back(
            {Action::WARN, "",
             is_list ? "-l Option Ignored -- No File Name" : "-o Option Ignored -- No File Name"});
        continue;
      }
      name = args[++i];
    }
    plan.push_back({is_list ? Action::LISTING : Action::OBJECT, name});
  }
  return plan;
}
}  // namespace

int Assembler::run(const std::vector<std::string>& args) {
  std::vector<Action> plan = read_args(args, opts);

  // An output that is the source, or the other output, would destroy a file
  // the run still needs. Such an output is refused before anything is
  // created or emptied; the arguments before it are still examined in order.
  const Action* src = nullptr;
  const Action* outs[2] = {nullptr, nullptr};  // the listing and object files in use
  for (const Action& a : plan) {
    if (a.what == Action::SOURCE && !src) src = &a;
    if (a.what == Action::LISTING && !outs[0]) outs[0] = &a;
    if (a.what == Action::OBJECT && !outs[1]) outs[1] = &a;
  }
  // A source that does not exist yet clashes only with an output named
  // before it, which would create the file the source then reads; named
  // after it, the source fails to open first.
  const Action* refused = nullptr;
  const Action* earlier = nullptr;
  bool src_exists = src && files.exists(src->name);
  for (const Action& a : plan) {
    if (&a != outs[0] && &a != outs[1]) continue;
    bool clash_src = src && (src_exists || &a < src) && files.same_file(a.name, src->name);
    if (clash_src || (earlier && files.same_file(a.name, earlier->name))) {
      refused = &a;
      break;
    }
    earlier = &a;
  }

  for (const Action& a : plan) {
    if (&a == refused)
      fatal_error(a.what == Action::LISTING ? "Listing File Did Not Open"
                                            : "Object File Did Not Open");
    switch (a.what) {
      case Action::WARN: warning(a.msg); break;
      case Action::LISTING:
        if (refused) break;
        if (outputs[0].empty()) outputs[0] = a.name;
        lopen(a.name);
        break;
      case Action::OBJECT:
        if (refused) break;
        if (hexw.is_open()) {
          warning("Extra Object File Ignored");
        } else {
          std::unique_ptr<OutFile> f = files.create_output(a.name);
          if (!f) fatal_error("Object File Did Not Open");
          hexw.attach(std::move(f));
          outputs[1] = a.name;
        }
        break;
      case Action::SOURCE:
        filestk[0] = files.open_source(a.name);
        if (!filestk[0]) fatal_error("Source File Did Not Open");
        filestk[0]->cpm_text = opts.mac;
        break;
    }
  }
  if (!filestk[0]) fatal_error("No Source File Specified");

  for (int p = 1; p <= 2; p++) {
    pass = p;
    try {
      run_pass();
    } catch (const FatalError& e) {
      if (reading != READ_NONE) fatal_diag(e.what(), reading == READ_STATEMENT);
      flush_err();
      throw;
    } catch (...) {
      flush_err();
      throw;
    }
  }
  flush_err();

  filestk[0].reset();
  source = nullptr;
  lclose();
  hexw.hclose();
  if (errors)
    console.say(std::to_string(errors) + " Error(s)\n");
  else
    console.say("No Errors\n");
  // 255 is kept for fatal errors; a larger count still shows as a failure.
  return errors >= 255 ? 254 : static_cast<int>(errors);
}

void Assembler::run_pass() {
  source = filestk[0].get();
  source->rewind();
  off = done = 0;
  pc = 0;
  pagelen = 0;
  ifsp = 0;
  filesp = 0;
  errors = 0;
  title.clear();
  liston = 1;

  while (!done) {
    errcode = ' ';
    reading = READ_START;
    if (newline()) {  // the source ended without END: supply one
      reading = READ_NONE;
      error(DIAG_STAR_NO_END, 0);
      lline = "\tEND\t ;added by MORVIK\n";
      lline_nl = 0;
      eject = 1;
      done = 1;
      listhex = 0;
      bytes = 0;
    } else {
      reading = READ_STATEMENT;
      asm_line();
      reading = READ_NONE;
      lline = stmt_src->line.substr(stmt_start, stmt_src->at - stmt_start);
      if (pend_on) end_statement();
    }
    pc = static_cast<u16>(pc + bytes);
    if (pass == 2) {
      if (done) lerror();
      lputs();
      for (std::size_t i = 0; i < bytes; i++) hexw.hputc(obj[i]);
    }
  }
}

int run_main(const std::vector<std::string>& args, FileSystem& fs, Console& con) {
  con.say(BANNER);
  Assembler as(fs, con);
  try {
    return as.run(args);
  } catch (const FatalError& e) {
    con.say("Fatal Error -- ");
    con.say(e.what());
    con.say("\n");
    return 255;
  }
}

}  // namespace morvik
