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
  fused = files.fused_scan && !opts.mac && !opts.m80;
  try {
    open_files(cl, check_outputs(cl));
  } catch (const FatalError&) {
    abandon_targets();  // the run never started: no file is emptied or replaced
    throw;
  }
  for (int p = 1; p <= 2; p++) {
    pass = p;
    symbols.restart();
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
    if (p == 1) start_sort();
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
  const Action* outs[OUT_KINDS] = {};
  for (const Action& a : plan)
    for (int k = 0; k < OUT_KINDS; k++)
      if (output_rows[k].what == a.what && !outs[k]) outs[k] = &a;
  std::vector<const Action*> earlier;
  for (const Action& a : plan) {
    if (std::find(outs, outs + OUT_KINDS, &a) == outs + OUT_KINDS) continue;
    for (const Action& src : plan) {
      if (src.what != Action::SOURCE && src.what != Action::EXTRA_SOURCE) continue;
      // A source that does not exist yet clashes only with an output named
      // before it, which would create the file the source then reads; named
      // after it, the source fails to open first.
      if ((&a < &src || files.exists(src.name)) && files.same_file(a.name, src.name)) {
        refusal = "it is the source file '" + src.name + "'";
        return &a;
      }
    }
    for (const Action* e : earlier)
      if (files.same_file(a.name, e->name)) {
        refusal = "it is the same file as the output '" + e->name + "'";
        return &a;
      }
    earlier.push_back(&a);
  }
  return nullptr;
}

// -e's note for a warning of the command line: the option it names, and the
// real one nearest to an unknown one.
void Assembler::note_warning(const Action& a) {
  if (a.msg == WARN_ILLEGAL_OPTION) {
    std::string near = nearest_option(a.name);
    note(false, NOTE_UNKNOWN,
         {.s = a.name, .r = near.empty() ? "" : "; did you mean '" + near + "'?"});
  } else if (a.msg == WARN_NO_VALUE) {
    std::string what = a.rest.substr(a.rest.find(' ') + 1);  // "No File Name": "file name"
    for (char& c : what)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    note(false, NOTE_NO_VALUE, {.s = a.name, .r = what});
  }
}

// Walks the arguments in order: warnings, then each file opened as it comes.
// Up to a refused argument only the warnings and the source are taken.
void Assembler::open_files(const CommandLine& cl, const Action* refused) {
  bool bad_value = refused && refused->what == Action::FATAL;
  for (const Action& a : cl.plan) {
    const OutputRow* out = nullptr;
    for (const OutputRow& row : output_rows)
      if (row.what == a.what) out = &row;
    if (&a == refused) {
      if (out) {
        out_names[out - output_rows] = a.name;
        refuse_target(static_cast<OutputKind>(out - output_rows), refusal);
      }
      fatal_error(a.msg, {.s = a.name, .r = a.rest});
    }
    if (out) {
      if (!refused) name_target(static_cast<OutputKind>(out - output_rows), a.name);
      continue;
    }
    switch (a.what) {
      case Action::WARN:
        warning(a.msg, {.s = a.name, .r = a.rest});
        note_warning(a);
        break;
      case Action::EXTRA_SOURCE:
        warning(WARN_EXTRA_SOURCE);
        note_extra(WARN_EXTRA_SOURCE, a.name);
        break;
      case Action::SOURCE:
        if (bad_value) break;
        inputs.clear();
        inputs.emplace_back();
        inputs[0].src = files.open_source(a.name);
        if (!inputs[0].src) {
          note(true, NOTE_OPEN_SOURCE, {.s = a.name, .r = files.reason()});
          fatal_error(FATAL_SOURCE);
        }
        inputs[0].src->cpm_text = opts.mac || opts.m80;
        opened.push_back(a.name);
        included.insert(a.name);
        break;
      default: break;
    }
  }
  if (inputs.empty()) fatal_error(FATAL_NO_SOURCE);
}

// -D: each name is SET before each pass, as if by the first statements of
// the source.
void Assembler::define_symbols() {
  for (const Define& d : opts.defines) define_symbol(DEF_OPTION, d.name, d.value);
}

// Pass 2 makes no symbol, so the listing's sort, and the text of its symbol
// table but for the values, are made beside it.
void Assembler::start_sort() {
  if (list && !symbols.empty()) sorter.start([this] { make_table(); }, files.threads);
}

// After pass 2: the outputs finished and moved into place, then the count.
int Assembler::finish() {
  inputs.clear();
  macro.spare.clear();
  source = nullptr;
  lclose();
  hclose();
  bclose();
  if (!sym_name.empty()) write_symbols();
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
  filesp = expsp = 0;
  macro.reset();
  errors = 0;
  title.clear();
  liston = 1;
  exp_listing = EXP_ALL;
  m80_comment = 0;

  while (!done) {
    errcode = ' ';
    reading = READ_START;
    if (newline()) {  // the source ended without END: supply one
      reading = READ_NONE;
      if (!mac_end_optional()) error(DIAG_STAR_NO_END, 0);
      take_pending();
      if (pend_on) end_statement();  // a definition left open: at the last statement
      lline = "\tEND\t ;added by MORVIK\n";
      cur.lline_nl = 0;
      eject = 1;
      done = 1;
      listhex = 0;
      bytes = 0;
    } else {
      reading = READ_STATEMENT;
      take_pending();
      asm_line();
      reading = READ_NONE;
      lline = cur.stmt_src->line.substr(cur.stmt_start, cur.stmt_src->at - cur.stmt_start);
      // An expansion whose last line this was closes the IF levels it opened.
      if (stmt_exp && !macro.exitm && source == cur.stmt_src && source->exhausted())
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

namespace {
std::string fatal_line(std::string_view msg) { return "Fatal Error -- " + std::string(msg) + "\n"; }
}  // namespace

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
        con.say(fatal_line(e.what()));
        status = 255;
      }
    }  // the outputs are moved into place here, also after a fatal error
  } catch (const std::bad_alloc&) {
    con.say(fatal_line(diag_table[FATAL_MEMORY].message));
    status = 255;
  } catch (const std::length_error&) {
    con.say(fatal_line(diag_table[FATAL_MEMORY].message));
    status = 255;
  }
  // A build must not take a lost console for a clean run.
  if (!con.flushed()) {
    con.say_err(fatal_line(diag_table[FATAL_CONSOLE].message));
    status = 255;
  }
  return status;
}

}  // namespace morvik
