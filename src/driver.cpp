// The driver: the banner, the steps of a run (check the outputs, open the
// files, the two passes over the source statement by statement, the end of
// the run: listing, object files, dependency file, the error count and the
// exit status) and the one place where fatal errors are caught.
#include <algorithm>
#include <new>

#include "morvik.h"

namespace morvik {

const char* const BANNER = "MORVIK 8085 Cross-Assembler, version 1.0\n\n";

int Assembler::run(const std::vector<std::string>& args) { return run(read_args(args)); }

// The steps of a run: check the outputs, open the files in argument order,
// both passes, and the end.
int Assembler::run(const CommandLine& cl) {
  opts = cl.opts;
  if (opts.mac)  // -D names are names like any other: in upper case, without inner "$"
    for (Define& d : opts.defines) mac_word(d.name);
  open_files(cl, check_outputs(cl));
  for (int p = 1; p <= 2; p++) {
    pass = p;
    define_symbols();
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
  return finish();
}

// Before anything is created or emptied: the argument that ends the run, or
// null. A bad option value ends it; so does an output that is a source named
// on the command line (the used one or an extra one) or another output,
// since it would destroy a file the run needs.
const Action* Assembler::check_outputs(const CommandLine& cl) {
  const std::vector<Action>& plan = cl.plan;
  for (const Action& a : plan)
    if (a.what == Action::FATAL) return &a;
  // Only the first output of each kind is used; the others are warnings.
  const Action* outs[4] = {};
  for (const Action& a : plan) {
    int k = a.what == Action::LISTING  ? 0
            : a.what == Action::OBJECT ? 1
            : a.what == Action::BINARY ? 2
            : a.what == Action::DEPS   ? 3
                                       : -1;
    if (k >= 0 && !outs[k]) outs[k] = &a;
  }
  std::vector<const Action*> earlier;
  for (const Action& a : plan) {
    if (std::find(outs, outs + 4, &a) == outs + 4) continue;
    for (const Action& src : plan) {
      if (src.what != Action::SOURCE && src.what != Action::EXTRA_SOURCE) continue;
      // A source that does not exist yet clashes only with an output named
      // before it, which would create the file the source then reads; named
      // after it, the source fails to open first.
      if ((&a < &src || files.exists(src.name)) && files.same_file(a.name, src.name)) return &a;
    }
    for (const Action* e : earlier)
      if (files.same_file(a.name, e->name)) return &a;
    earlier.push_back(&a);
  }
  return nullptr;
}

// Walks the arguments in order: warnings, then each file opened as it comes.
// Up to a refused argument only the warnings and the source are taken.
void Assembler::open_files(const CommandLine& cl, const Action* refused) {
  bool bad_value = refused && refused->what == Action::FATAL;
  for (const Action& a : cl.plan) {
    if (&a == refused) {
      switch (a.what) {
        case Action::LISTING: fatal_error(LISTING_DID_NOT_OPEN);
        case Action::OBJECT: fatal_error(OBJECT_DID_NOT_OPEN);
        case Action::BINARY: fatal_error(BINARY_DID_NOT_OPEN);
        case Action::DEPS: fatal_error(DEPS_DID_NOT_OPEN);
        default: fatal_error(a.name.c_str());
      }
    }
    switch (a.what) {
      case Action::WARN: warning(a.name.c_str()); break;
      case Action::FATAL: break;
      case Action::EXTRA_SOURCE: warning("Extra Source File Ignored"); break;
      case Action::LISTING:
        if (!refused) lopen(a.name);
        break;
      case Action::OBJECT:
        if (!refused) hopen(a.name);
        break;
      case Action::BINARY:
        if (!refused) bopen(a.name);
        break;
      case Action::DEPS:
        // Written at the end, when the included files are known.
        if (refused) break;
        if (!deps_name.empty())
          warning("Extra Dependency File Ignored");
        else
          deps_name = a.name;
        break;
      case Action::SOURCE:
        if (bad_value) break;
        inputs.clear();
        inputs.emplace_back();
        inputs[0].src = files.open_source(a.name);
        if (!inputs[0].src) fatal_error("Source File Did Not Open");
        inputs[0].src->cpm_text = opts.mac;
        opened.push_back(a.name);
        included.insert(a.name);
        break;
    }
  }
  if (inputs.empty()) fatal_error("No Source File Specified");
}

// An output that is the console's own file is written through the console,
// so that the two arrive whole and in order.
std::unique_ptr<OutFile> Assembler::open_output(const std::string& name) {
  if (files.is_stream(name, console.fp)) return OutFile::to_console(&console);
  return files.create_output(name);
}

// An output named on the command line: opened, or the run ends with
// `did_not_open`; its name is a target of the dependency file.
std::unique_ptr<OutFile> Assembler::open_target(const std::string& name, const char* did_not_open) {
  std::unique_ptr<OutFile> f = open_output(name);
  if (!f) fatal_error(did_not_open);
  targets.push_back(name);
  return f;
}

// -D: each name is SET before each pass, as if by the first statements of
// the source.
void Assembler::define_symbols() {
  for (const Define& d : opts.defines) {
    SYMBOL* sp = pass == 1 ? symbols.new_symbol(d.name) : symbols.find_symbol(d.name);
    if (pass == 1 && sp->attr != 0 && !(sp->attr & SYM_REDEFINABLE)) continue;
    sp->attr = (pass == 1 ? SYM_PENDING : 0) | SYM_REDEFINABLE | KIND_VALUE;
    sp->valu = d.value;
  }
}

// After pass 2: the outputs finished and moved into place, then the count.
int Assembler::finish() {
  inputs.clear();
  spare.clear();
  source = nullptr;
  lclose();
  hclose();
  bclose();
  if (!deps_name.empty()) write_deps();
  if (errors)
    console.say(std::to_string(errors) + " Error(s)\n");
  else
    console.say("No Errors\n");
  // 255 is kept for fatal errors; a larger count still shows as a failure.
  return errors >= 255 ? 254 : static_cast<int>(errors);
}

void Assembler::run_pass() {
  while (inputs.size() > 1) pop_input();  // what END left open
  source = inputs[0].src.get();
  source->rewind();
  off = done = 0;
  pc = 0;
  pagelen = 0;
  ifsp = 0;
  filesp = expsp = if_floor = 0;
  // Both passes define the same macros and make the same local names.
  macros.clear();
  def_depth = 0;
  def.body.reset();
  expanded = 0;
  local_count = 0;
  exitm = 0;
  pending = 0;
  errors = 0;
  title.clear();
  liston = 1;

  while (!done) {
    errcode = ' ';
    reading = READ_START;
    if (newline()) {  // the source ended without END: supply one
      reading = READ_NONE;
      error(DIAG_STAR_NO_END, 0);
      take_pending();
      lline = "\tEND\t ;added by MORVIK\n";
      lline_nl = 0;
      eject = 1;
      done = 1;
      listhex = 0;
      bytes = 0;
    } else {
      reading = READ_STATEMENT;
      take_pending();
      asm_line();
      reading = READ_NONE;
      lline = stmt_src->line.substr(stmt_start, stmt_src->at - stmt_start);
      // An expansion whose last line this was closes the IF levels it opened.
      if (stmt_exp && !exitm && source == stmt_src && source->exhausted())
        end_of_iteration_ifs(true);
      if (pend_on) end_statement();
    }
    pc = static_cast<u16>(pc + bytes);
    if (pass == 2) {
      if (done) lerror();
      if (console.placements && bytes) place_statement();
      lputs();
      for (std::size_t i = 0; i < bytes; i++) objw.put(obj[i]);
    }
  }
}

int run_main(const std::vector<std::string>& args, FileSystem& fs, Console& con) {
  int status = 0;
  try {
    CommandLine cl = read_args(args);
    if (cl.help || cl.version) {
      con.say(cl.help ? help_text() : version_text());
    } else {
      con.say(BANNER);
      Assembler as(fs, con);
      try {
        status = as.run(cl);
      } catch (const FatalError& e) {
        con.say("Fatal Error -- ");
        con.say(e.what());
        con.say("\n");
        status = 255;
      }
    }  // the outputs are moved into place here, also after a fatal error
  } catch (const std::bad_alloc&) {
    con.say("Fatal Error -- Not Enough Memory\n");
    status = 255;
  } catch (const std::length_error&) {
    con.say("Fatal Error -- Not Enough Memory\n");
    status = 255;
  }
  // A build must not take a lost console for a clean run.
  if (!con.flushed()) {
    con.say_err("Fatal Error -- Error Writing Console\n");
    status = 255;
  }
  return status;
}

}  // namespace morvik
