// morvik-run: read the command line, read the program, set up the host it
// asks for, run the machine in slices of T-states and report. Options
// follow GNU conventions: they come before FILE, and what follows FILE is
// the program's own argument list.
//
// The run goes in slices so that Ctrl-C, --max-cycles and the --irq times
// are looked at between them and never inside the CPU's loop; a slice ends
// early at the next interrupt's time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sim/board.h"
#include "sim/cli.h"
#include "sim/console.h"
#include "sim/cpm.h"
#include "sim/program.h"
#include "sim/trace.h"

namespace morvik::sim {

namespace {
enum RunOption : unsigned char {
  R_CPU,
  R_CPM,
  R_BOARD,
  R_DRIVE,
  R_READER,
  R_PUNCH,
  R_LIST,
  R_LOAD,
  R_START,
  R_CONSOLE,
  R_POKE,
  R_IRQ,
  R_REGS,
  R_DUMP,
  R_STATS,
  R_CLOCK,
  R_TRACE,
  R_MAX_CYCLES,
  R_INCLUDE,
  R_DEFINE,
  R_UNDOC,
  R_MAC,
  R_M80,
  R_HELP,
  R_VERSION,
};

constexpr std::array<OptionRow, 25> rows = {{
    {0, "cpu", "MODEL", "", R_CPU, "the CPU: 8085 (the default) or 8080"},
    {0, "cpm", nullptr, nullptr, R_CPM, "run a CP/M program (the default for a .com file)"},
    {0, "board", nullptr, nullptr, R_BOARD, "run on a bare board (the default for other files)"},
    {0, "drive", "DIR", "", R_DRIVE, "CP/M: drive A: is DIR (the working folder)"},
    {0, "reader", "FILE", "", R_READER, "CP/M: reader input from FILE (none: 1AH)"},
    {0, "punch", "FILE", "", R_PUNCH, "CP/M: punch output to FILE (none: dropped)"},
    {0, "list", "FILE", "", R_LIST, "CP/M: list output to FILE (standard error)"},
    {0, "load", "ADDR", "", R_LOAD, "FILE is a raw binary, loaded at ADDR"},
    {0, "start", "ADDR", "", R_START, "start at ADDR (the HEX start, else 0; CP/M 100H)"},
    {0, "console", "PORT", "", R_CONSOLE, "board: IN and OUT on PORT are the console"},
    {0, "poke", "ADDR=BYTE,...", "", R_POKE, "put bytes into memory before the run"},
    {0, "irq", "T:LINE", "", R_IRQ, "at T-state T raise TRAP, RST7.5/6.5/5.5, INTR[:N]"},
    {0, "regs", nullptr, nullptr, R_REGS, "print the registers and flags at the end"},
    {0, "dump", "FROM-TO", "", R_DUMP, "print memory FROM to TO at the end"},
    {0, "stats", nullptr, nullptr, R_STATS, "print instructions, T-states and the time taken"},
    {0, "clock", "MHZ", "", R_CLOCK, "the clock for --stats (3.072; 8080: 2)"},
    {0, "trace", "FILE", "", R_TRACE, "a line per instruction, to FILE or the console", true},
    {0, "max-cycles", "N", "", R_MAX_CYCLES, "stop after N T-states"},
    {'I', "include-dir", "DIR", "", R_INCLUDE, "source: search DIR for INCL files"},
    {'D', "define", "NAME[=VALUE]", "", R_DEFINE, "source: define NAME as a SET symbol"},
    {'u', "undocumented", nullptr, nullptr, R_UNDOC,
     "source: accept the undocumented 8085 instructions"},
    {0, "mac", nullptr, nullptr, R_MAC, "source: read it in the dialect of MAC"},
    {0, "m80", nullptr, nullptr, R_M80, "source: read it in the dialect of M80 (.8080)"},
    {0, "help", nullptr, nullptr, R_HELP, "print this summary and exit"},
    {0, "version", nullptr, nullptr, R_VERSION, "print the version and exit"},
}};

struct Poke {
  std::uint16_t at;
  std::uint8_t value;
};

struct RunArgs {
  Model model = Model::i8085;
  int host = -1;  // -1 by the file's kind, 0 board, 1 CP/M
  std::string drive = ".";
  std::string reader, punch, list;  // CP/M's character devices; "" for the default
  ProgramFile file;
  bool have_start = false;
  std::uint16_t start = 0;
  int console_port = -1;
  std::vector<Poke> pokes;
  std::vector<IrqEvent> irqs;
  bool regs = false, stats = false;
  bool dump = false;
  std::uint16_t dump_from = 0, dump_to = 0;
  double clock = 0;  // MHz; 0 for the model's own
  bool trace = false;
  std::string trace_file;        // "" for standard output
  std::uint64_t max_cycles = 0;  // 0 for none
  std::vector<std::string> program_args;
};

// Applies one option; "" or the message of a bad value.
std::string apply(RunArgs& a, const OptionRow& row, const std::string& v) {
  std::string bad = "invalid value '" + v + "' for --" + row.name;
  switch (row.what) {
    case R_CPU:
      if (v == "8085")
        a.model = Model::i8085;
      else if (v == "8080")
        a.model = Model::i8080;
      else
        return bad + " (8085 or 8080)";
      break;
    case R_CPM: a.host = 1; break;
    case R_BOARD: a.host = 0; break;
    case R_DRIVE: a.drive = v; break;
    case R_READER:
    case R_PUNCH:
    case R_LIST:
      if (v.empty()) return bad;
      (row.what == R_READER ? a.reader : row.what == R_PUNCH ? a.punch : a.list) = v;
      break;
    case R_LOAD:
      if (!word_value(v, a.file.load)) return bad;
      a.file.raw = true;
      break;
    case R_START:
      if (!word_value(v, a.start)) return bad;
      a.have_start = true;
      break;
    case R_CONSOLE: {
      std::uint16_t p;
      if (!word_value(v, p, 0xFF)) return bad;
      a.console_port = p;
      break;
    }
    case R_POKE: {
      // ADDR=BYTE,BYTE,...[,ADDR=BYTE,...]: each byte at the next address.
      std::size_t at = 0;
      std::uint16_t addr = 0;
      bool have_addr = false;
      while (at <= v.size()) {
        std::size_t comma = v.find(',', at);
        std::string item =
            v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
          if (!word_value(item.substr(0, eq), addr)) return bad;
          have_addr = true;
          item = item.substr(eq + 1);
        }
        std::uint16_t b;
        if (!have_addr || !word_value(item, b, 0xFF)) return bad;
        a.pokes.push_back({addr, static_cast<std::uint8_t>(b)});
        addr = static_cast<std::uint16_t>(addr + 1);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      break;
    }
    case R_IRQ: {
      IrqEvent ev;
      if (!parse_irq(v, ev)) return bad;
      a.irqs.push_back(ev);
      break;
    }
    case R_REGS: a.regs = true; break;
    case R_DUMP: {
      std::size_t dash = v.find('-');
      if (dash == std::string::npos || !word_value(v.substr(0, dash), a.dump_from) ||
          !word_value(v.substr(dash + 1), a.dump_to) || a.dump_to < a.dump_from)
        return bad;
      a.dump = true;
      break;
    }
    case R_STATS: a.stats = true; break;
    case R_CLOCK: {
      // A decimal number of MHz, from 1 kHz to under 1 THz: the time stays printable.
      char* end = nullptr;
      a.clock = std::strtod(v.c_str(), &end);
      if (v.find_first_not_of("0123456789.eE+-") != std::string::npos || v.empty() || *end ||
          !(a.clock >= 0.001 && a.clock < 1e6))
        return bad;
      break;
    }
    case R_TRACE: a.trace = true, a.trace_file = v; break;
    case R_MAX_CYCLES:
      if (!count_value(v, a.max_cycles) || a.max_cycles == 0) return bad;
      break;
    case R_INCLUDE: a.file.assembler_args.push_back("-I" + v); break;
    case R_DEFINE: a.file.assembler_args.push_back("-D" + v); break;
    case R_UNDOC: a.file.assembler_args.push_back("-u"); break;
    case R_MAC: a.file.assembler_args.push_back("--mac"); break;
    case R_M80: a.file.assembler_args.push_back("--m80"); break;
    default: break;
  }
  return "";
}

void say_err(const std::string& s) {
  std::string line = "morvik-run: " + s + "\n";
  (void)!write_all(2, line);
}

// Standard output and standard error are the same file: one terminal, or
// one file that both are sent to.
bool one_stream() {
  struct stat o, e;
  return ::fstat(1, &o) == 0 && ::fstat(2, &e) == 0 && o.st_dev == e.st_dev && o.st_ino == e.st_ino;
}

// The message that ends a run, after everything the program has written:
// its console output and the list's line on standard error go out first,
// and where what it wrote there ends inside a line, the message starts on
// a line of its own.
void say_stop(const std::string& s, HostConsole& con, FileDevices& devices) {
  (void)devices.flush();
  (void)con.flush();
  bool mid = devices.mid_line() || (con.mid_line() && one_stream());
  std::string line = (mid ? "\nmorvik-run: " : "morvik-run: ") + s + "\n";
  (void)!write_all(2, line);
}

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04XH", v & 0xFFFF);
  return b;
}

// What a board run's user likely did not mean, said before it runs: words
// after FILE, which no board reads, and a start where nothing is loaded
// (a source with ORG and no END address, a CP/M program without --cpm).
void board_notes(const RunArgs& a, const Image& img, std::uint16_t start) {
  if (!a.program_args.empty())
    say_err("note: a bare board has no command line: '" + a.program_args[0] +
            "' and what follows FILE are not used (options go before FILE)");
  bool poked = std::any_of(a.pokes.begin(), a.pokes.end(), [&](auto& k) { return k.at == start; });
  if (img.loaded[start] || poked) return;
  unsigned first = 0;
  while (first < 0x10000 && !img.loaded[first]) first++;
  if (first == 0x10000) return;
  std::string where = first == CPM_TPA ? "; --cpm runs it as a CP/M program" : "";
  say_err("note: nothing is loaded at the start " + hex4(start) + ", the program begins at " +
          hex4(first) + " (END " + hex4(first) + " in the source, or --start=" + hex4(first) + ")" +
          where);
}

// `a` and `b` name one regular file (links followed), or the same new one;
// a device or pipe may take several outputs.
bool same_file(const std::string& a, const std::string& b) {
  struct stat x, y;
  if (::stat(a.c_str(), &x) != 0) return a == b;
  return S_ISREG(x.st_mode) && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

int usage_error(const std::string& s) {
  say_err(s + "\nTry 'morvik-run --help' for more information.");
  return RUN_USAGE;
}

// Runs the machine until the program ends or something stops it; the status.
int run_machine(Cpu& cpu, const RunArgs& a, CpmHost* cpm, HostConsole& con, FileDevices& devices) {
  std::vector<IrqEvent> irqs = a.irqs;
  std::stable_sort(irqs.begin(), irqs.end(), [](auto& x, auto& y) { return x.at < y.at; });
  std::size_t next = 0;
  constexpr std::uint64_t kSlice = 1 << 22;
  for (;;) {
    while (next < irqs.size() && cpu.cycles >= irqs[next].at) {
      cpu.raise(irqs[next].line, irqs[next].rst);
      next++;
    }
    if (interrupted()) {
      say_stop("interrupted at PC=" + hex4(cpu.regs.PC) + " after " + std::to_string(cpu.cycles) +
                   " T-states",
               con, devices);
      return RUN_INTERRUPTED;
    }
    if (a.max_cycles && cpu.cycles >= a.max_cycles) {
      say_stop("stopped at PC=" + hex4(cpu.regs.PC) + " after " + std::to_string(cpu.cycles) +
                   " T-states (--max-cycles " + std::to_string(a.max_cycles) + ")",
               con, devices);
      return RUN_MAX_CYCLES;
    }
    std::uint64_t slice = kSlice;
    if (next < irqs.size()) slice = std::min(slice, irqs[next].at - cpu.cycles);
    if (a.max_cycles) slice = std::min(slice, a.max_cycles - cpu.cycles);
    switch (cpu.run(slice)) {
      case Stop::budget:
      case Stop::breakpoint: break;
      case Stop::halted:
        if (next == irqs.size()) return RUN_OK;
        if (a.max_cycles && irqs[next].at >= a.max_cycles) {
          cpu.cycles = std::max(cpu.cycles, a.max_cycles);
          break;
        }
        cpu.cycles = std::max(cpu.cycles, irqs[next].at);  // halted until the line rises
        break;
      case Stop::host:
        if (interrupted()) continue;
        if (cpm && !cpm->failure.empty()) {
          say_stop(cpm->failure, con, devices);
          return RUN_UNSUPPORTED;
        }
        if (cpm && cpm->ended) return RUN_OK;
        break;
    }
  }
}

int run(const RunArgs& a) {
  watch_interrupt();  // from here on Ctrl-C ends the run cleanly, even while it is assembled
  Program p = read_program(a.file);
  if (p.status == RUN_ASM_ERRORS) {
    (void)!write_all(2, p.diagnostics);
    if (!p.fatal.empty()) say_err(p.fatal);
    return RUN_ASM_ERRORS;
  }
  if (p.status) {
    say_err(p.error);
    return RUN_USAGE;
  }
  // Nothing to run is a mistake, not a program that ends at once.
  if (a.pokes.empty() &&
      std::none_of(p.img.loaded.begin(), p.img.loaded.end(), [](bool b) { return b; })) {
    say_err(a.file.name + ": no bytes to load: nothing to run");
    return RUN_USAGE;
  }
  // The files the run writes never replace the program it was read from,
  // nor the reader's file or each other.
  const std::string* outs[] = {&a.trace_file, &a.punch, &a.list};
  for (const std::string* out : outs) {
    if (out->empty()) continue;
    if (same_file(*out, a.file.name)) {
      say_err("'" + *out + "' is the program file itself: it would be overwritten");
      return RUN_USAGE;
    }
    for (const std::string* other : {&a.reader, &a.trace_file, &a.punch, &a.list})
      if (other != out && !other->empty() && same_file(*out, *other)) {
        say_err("'" + *out + "' is named for two files of the run");
        return RUN_USAGE;
      }
  }
  // The host follows the name: a .com file is a CP/M program, also when --load places it.
  bool cpm_host = a.host == 1 || (a.host < 0 && kind_of_name(a.file.name) == FileKind::COM);
  RawTerminal raw;  // keys at once, the terminal's mode back on every way out
  StdConsole con;
  BoardHost board(con, a.console_port);
  std::unique_ptr<Cpu> cpu = std::make_unique<Cpu>(a.model);
  CpmHost cpm(*cpu, con, a.drive);
  cpu->mem = p.img.mem;
  FileDevices devices(con);
  if (cpm_host) {
    if (std::string e = devices.open(a.reader, a.punch, a.list); !e.empty()) {
      say_err(e);
      return RUN_USAGE;
    }
    cpm.set_devices(&devices);
    cpu->set_ports(&cpm);
    std::uint16_t start = a.have_start ? a.start : CPM_TPA;
    if (!cpm.boot(a.program_args, start)) {
      say_err(cpm.failure);
      return RUN_USAGE;
    }
  } else {
    cpu->set_ports(&board);
    cpu->regs.PC = a.have_start ? a.start : p.img.has_start ? p.img.start : 0;
  }
  for (const Poke& k : a.pokes) cpu->mem[k.at] = k.value;
  if (!cpm_host) board_notes(a, p.img, cpu->regs.PC);

  std::unique_ptr<TraceWriter> tw;
  std::FILE* trace_fp = nullptr;
  if (a.trace) {
    if (a.trace_file.empty()) {
      tw = std::make_unique<TraceWriter>(&con);
    } else {
      trace_fp = std::fopen(a.trace_file.c_str(), "w");
      if (!trace_fp) {
        say_err("cannot write the trace file " + a.trace_file + ": " + std::strerror(errno));
        return RUN_USAGE;
      }
      tw = std::make_unique<TraceWriter>(trace_fp);
    }
    TraceWriter* w = tw.get();
    cpu->set_trace([w](const Cpu& c) { w->line(c); });
  }
  int status = run_machine(*cpu, a, cpm_host ? &cpm : nullptr, con, devices);

  std::string report;
  if (a.regs) report += registers_line(*cpu);
  if (a.dump) report += dump_text(*cpu, a.dump_from, a.dump_to);
  if (a.stats) {
    double mhz = a.clock > 0 ? a.clock : a.model == Model::i8085 ? 3.072 : 2.0;
    char b[200];  // --clock keeps the seconds under 10^17
    std::snprintf(b, sizeof b, "%llu instructions, %llu T-states, %.6f s at %g MHz\n",
                  static_cast<unsigned long long>(cpu->instructions),
                  static_cast<unsigned long long>(cpu->cycles), cpu->cycles / (mhz * 1e6), mhz);
    report += b;
  }
  // Every output that failed is named, with why.
  std::vector<std::string> failed;
  if (tw && !tw->flush() && trace_fp)
    failed.push_back("cannot write the trace file " + a.trace_file + ": " +
                     std::strerror(tw->write_error()));
  tw.reset();
  if (trace_fp && std::fclose(trace_fp) != 0 && failed.empty())
    failed.push_back("cannot write the trace file " + a.trace_file + ": " + std::strerror(errno));
  if (!devices.flush()) failed.push_back(devices.failure());
  if (!report.empty() && con.mid_line()) con.put('\n');  // the reports on lines of their own
  con.put(report);
  if (!con.flush())
    failed.insert(failed.begin(),
                  std::string("cannot write standard output: ") + std::strerror(con.write_error()));
  if (!failed.empty()) {
    say_stop(failed[0], con, devices);
    for (std::size_t i = 1; i < failed.size(); i++) say_err(failed[i]);
    return RUN_WRITE_ERROR;
  }
  // Without --console nothing is printed: say where the program wrote.
  if (!cpm_host && a.console_port < 0 && board.first_unwired_out() >= 0) {
    char port[16];
    std::snprintf(port, sizeof port, "%02XH",
                  static_cast<unsigned>(board.first_unwired_out()) & 0xFF);
    std::string p = port[0] > '9' ? std::string("0") + port : port;
    say_stop("note: the program wrote to port " + p + ", which is not wired; --console=" + p +
                 " makes that port the console",
             con, devices);
  }
  return status;
}
}  // namespace

const OptionTable run_options = {rows.data(), rows.data() + rows.size(), false};

std::string run_help_text() {
  return usage_text("morvik-run", "FILE [ARGS...]",
                    "Runs an 8085 or 8080 program: Intel HEX, CP/M .com, raw binary, or a source.",
                    run_options);
}

namespace {
enum class Asked { run, help, version, usage };

// The command line into `a`; with Asked::usage, `err` is why it does not read.
Asked read_command_line(const std::vector<std::string>& args, RunArgs& a, std::string& err) {
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    if (have_file) {
      a.program_args.push_back(args[i]);
      continue;
    }
    if (args[i] == "--") {
      if (++i < args.size()) a.file.name = args[i], have_file = true;
      continue;
    }
    ArgItem it = read_arg(run_options, args, i);
    switch (it.kind) {
      case ArgItem::OPERAND: a.file.name = it.value, have_file = true; break;
      case ArgItem::ILLEGAL: err = "unrecognized option '" + it.value + "'"; return Asked::usage;
      case ArgItem::MISSING:
        err = "option '" + it.shown + "' requires a value";
        return Asked::usage;
      case ArgItem::OPTION:
        if (it.row->what == R_HELP) return Asked::help;
        if (it.row->what == R_VERSION) return Asked::version;
        if (err = apply(a, *it.row, it.value); !err.empty()) return Asked::usage;
        break;
    }
  }
  if (!have_file) err = "no program file given";
  return have_file ? Asked::run : Asked::usage;
}
}  // namespace

std::string run_usage_error(const std::vector<std::string>& args) {
  RunArgs a;
  std::string err;
  read_command_line(args, a, err);
  return err;
}

int run_main(const std::vector<std::string>& args) {
  RunArgs a;
  std::string err;
  Asked asked = read_command_line(args, a, err);
  switch (asked) {
    case Asked::usage: return usage_error(err);
    case Asked::help:
    case Asked::version: {
      std::string s = asked == Asked::help
                          ? run_help_text()
                          : "morvik-run 1.0, the 8085 and 8080 simulator of MORVIK\n"
                            "Free software under the MIT License; there is no warranty.\n";
      if (write_all(1, s)) return 0;
      say_err(std::string("cannot write standard output: ") + std::strerror(errno));
      return RUN_WRITE_ERROR;
    }
    case Asked::run: break;
  }
  return run(a);
}

}  // namespace morvik::sim
