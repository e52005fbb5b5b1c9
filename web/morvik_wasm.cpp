// The browser's entry point: assemble(files, args) runs morvik::assemble on
// a set of in-memory files and a command line and hands back what the run
// gave, as a plain object. File contents cross as Uint8Array both ways (a
// JavaScript string is taken as UTF-8), so bytes arrive exactly as the
// executable would write them. Machine is the simulator's CPU with the
// page's ports (OUT is logged, IN reads the value the page set for the
// port), or with the CP/M host on an empty drive in the module's memory,
// its console the page's terminal. Nothing here decides anything.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <sys/stat.h>

#include <algorithm>

#include "morvik.h"
#include "sim/console.h"
#include "sim/cpm.h"
#include "sim/cpu.h"
#include "sim/disasm.h"
#include "sim/loader.h"

namespace {

using emscripten::val;

val bytes(const std::string& s) {
  // A copy: the view into the module's memory dies with `s`.
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(s.size(),
                                          reinterpret_cast<const unsigned char*>(s.data())));
}

// A copy of 32-bit words as a Uint32Array.
val words(const std::vector<std::uint32_t>& v) {
  return val::global("Uint32Array").new_(emscripten::typed_memory_view(v.size(), v.data()));
}

// The inputs a place was reached through, innermost first.
val frames(const std::vector<morvik::DiagFrame>& context) {
  val list = val::array();
  for (const morvik::DiagFrame& f : context) {
    val c = val::object();
    c.set("kind", f.kind == morvik::DiagFrame::EXPANSION ? "expansion" : "include");
    c.set("file", f.file);
    c.set("line", f.line);
    c.set("name", f.name);
    list.call<void>("push", c);
  }
  return list;
}

// One diagnostic: where, the listing's letter ("" for a fatal error), the
// message, and the inputs it was reached through, innermost first.
val diagnostic(const morvik::Diagnostic& d) {
  val o = val::object();
  o.set("file", d.file);
  o.set("line", d.line);
  o.set("column", d.column);
  o.set("letter", d.letter ? std::string(1, d.letter) : std::string());
  o.set("message", d.message);
  o.set("note", d.note);  // a hint after the error, or ""
  o.set("context", frames(d.context));
  o.set("text", d.text);
  return o;
}

// files: {name: Uint8Array or string}, args: [string]
// -> {status, console, stderr, outputs: {name: Uint8Array}, diagnostics: [...]}
val assemble(val files, val args) {
  morvik::Request req;
  val names = val::global("Object").call<val>("keys", files);
  for (unsigned i = 0, n = names["length"].as<unsigned>(); i < n; i++) {
    std::string name = names[i].as<std::string>();
    req.files[name] = files[name].as<std::string>();
  }
  req.args = emscripten::vecFromJSArray<std::string>(args);
  // A page holds every output in memory: a few lines of REPT that expand to
  // millions end at 64 MiB per file rather than take the tab down.
  req.output_limit = std::size_t{64} << 20;
  morvik::Result r = morvik::assemble(req);

  val out = val::object();
  out.set("status", r.status);
  out.set("console", bytes(r.console));
  out.set("stderr", bytes(r.err));
  val outputs = val::object();
  for (const auto& [name, text] : r.outputs) outputs.set(name, bytes(text));
  out.set("outputs", outputs);
  val diagnostics = val::array();
  for (const morvik::Diagnostic& d : r.diagnostics) diagnostics.call<void>("push", diagnostic(d));
  out.set("diagnostics", diagnostics);
  // Placements as columns: address, size and line as Uint32Array, the file
  // as an index into `files`; the text and the chain only where there is a
  // chain (a statement of an expansion or an included file).
  std::vector<std::uint32_t> address, size, line, file;
  std::vector<std::string> file_names;
  std::size_t last = 0;
  val text = val::array(), context = val::array();
  for (std::size_t i = 0; i < r.placements.size(); i++) {
    const morvik::Placement& p = r.placements[i];
    address.push_back(p.address);
    size.push_back(p.size);
    line.push_back(p.line);
    if (file_names.empty() ||
        file_names[last] != p.file) {  // a file changes rarely: look it up then
      last = static_cast<std::size_t>(std::find(file_names.begin(), file_names.end(), p.file) -
                                      file_names.begin());
      if (last == file_names.size()) file_names.push_back(p.file);
    }
    file.push_back(static_cast<std::uint32_t>(last));
    if (!p.context.empty()) {
      text.set(i, p.text);
      context.set(i, frames(p.context));
    }
  }
  val placements = val::object();
  placements.set("address", words(address));
  placements.set("size", words(size));
  placements.set("line", words(line));
  placements.set("file", words(file));
  val names_of = val::array();
  for (const std::string& f : file_names) names_of.call<void>("push", f);
  placements.set("files", names_of);
  placements.set("text", text);
  placements.set("context", context);
  out.set("placements", placements);
  return out;
}

// The command line's options, from the same table that reads them:
// [{letter, name, value, help}], letter "" for a long-only option.
val options() {
  val list = val::array();
  for (const morvik::OptionRow* r = morvik::option_begin; r != morvik::option_end; r++) {
    val o = val::object();
    o.set("letter", r->letter ? std::string(1, r->letter) : std::string());
    o.set("name", std::string(r->name));
    o.set("value", r->value ? std::string(r->value) : std::string());
    o.set("help", std::string(r->help));
    list.call<void>("push", o);
  }
  return list;
}

namespace sim = morvik::sim;

// The page's terminal: what the program writes is taken by the page, what
// is typed waits here until the program reads it. Its input never ends: a
// read before a key has come waits for one.
class PageConsole : public sim::HostConsole {
 public:
  int get() override {
    if (at_ == keys_.size()) return NO_KEY;
    return static_cast<unsigned char>(keys_[at_++]);
  }
  bool ready() override { return at_ < keys_.size(); }
  using HostConsole::put;
  void put(std::string_view s) override { out.append(s); }
  void type(const std::string& s) { keys_.append(s); }
  std::string out;

 private:
  std::string keys_;
  std::size_t at_ = 0;
};

// The CPU with the page's ports, or with the CP/M host. Memory is handed
// out as a view into the module's memory (valid until the module's memory
// grows), registers and interrupt state as plain objects.
class Machine : public sim::Ports {
 public:
  Machine(std::string model, bool cpm)
      : cpu_(model == "8080" ? sim::Model::i8080 : sim::Model::i8085, this) {
    if (!cpm) return;
    ::mkdir("/drive", 0755);
    cpm_ = std::make_unique<sim::CpmHost>(cpu_, console_, "/drive");
    cpu_.set_ports(cpm_.get());
  }

  // Lays out CP/M's page zero, BDOS and stack, and starts at 0100H; false
  // without the CP/M host.
  bool boot() { return cpm_ && cpm_->boot({}, sim::CPM_TPA); }
  // Why a CP/M program stopped: "ended", "input" (it waits for a key, and
  // runs on from the console read), an unsupported call, or "".
  std::string cpm_state() const {
    if (!cpm_) return "";
    return !cpm_->failure.empty() ? cpm_->failure
           : cpm_->ended          ? "ended"
           : cpm_->waiting        ? "input"
                                  : "";
  }
  std::string take_console() { return std::exchange(console_.out, std::string()); }
  void type(std::string keys) { console_.type(keys); }

  std::uint8_t in(std::uint8_t port) override { return inputs_[port]; }
  // The log keeps the last OUT_LOG writes: a program that writes in a
  // tight loop must not fill memory or make a snapshot slow.
  void out(std::uint8_t port, std::uint8_t value) override {
    if (outs_.size() == OUT_LOG) {
      outs_.erase(outs_.begin());
      outs_dropped_++;
    }
    outs_.push_back({cpu_.cycles, port, value});
  }

  void reset() { cpu_.reset(); }
  std::string run(double budget) { return stop_name(cpu_.run(static_cast<std::uint64_t>(budget))); }
  std::string step() { return stop_name(cpu_.step()); }

  val memory() { return val(emscripten::typed_memory_view(cpu_.mem.size(), cpu_.mem.data())); }
  void poke(unsigned at, unsigned value) {
    cpu_.mem[at & 0xFFFF] = static_cast<std::uint8_t>(value);
  }

  val registers() const {
    const sim::Registers& r = cpu_.regs;
    val o = val::object();
    o.set("A", r.A), o.set("F", r.F), o.set("B", r.B), o.set("C", r.C), o.set("D", r.D);
    o.set("E", r.E), o.set("H", r.H), o.set("L", r.L), o.set("SP", r.SP), o.set("PC", r.PC);
    o.set("cycles", static_cast<double>(cpu_.cycles));
    o.set("instructions", static_cast<double>(cpu_.instructions));
    return o;
  }
  // name: A F B C D E H L (a byte) or SP PC (a word); cycles, instructions.
  void set_register(std::string name, double value) {
    sim::Registers& r = cpu_.regs;
    auto byte = static_cast<std::uint8_t>(static_cast<unsigned>(value));
    auto word = static_cast<std::uint16_t>(static_cast<unsigned>(value));
    if (name == "A")
      r.A = byte;
    else if (name == "F")
      r.F = byte;
    else if (name == "B")
      r.B = byte;
    else if (name == "C")
      r.C = byte;
    else if (name == "D")
      r.D = byte;
    else if (name == "E")
      r.E = byte;
    else if (name == "H")
      r.H = byte;
    else if (name == "L")
      r.L = byte;
    else if (name == "SP")
      r.SP = word;
    else if (name == "PC")
      r.PC = word;
    else if (name == "cycles")
      cpu_.cycles = static_cast<std::uint64_t>(value);
    else if (name == "instructions")
      cpu_.instructions = static_cast<std::uint64_t>(value);
  }

  val interrupts() const {
    const sim::Interrupts& i = cpu_.interrupts();
    val o = val::object();
    o.set("ie", i.ie), o.set("halted", i.halted), o.set("mask", i.mask), o.set("trap", i.trap);
    o.set("r75", i.r75), o.set("r65", i.r65), o.set("r55", i.r55), o.set("intr", i.intr);
    o.set("sid", i.sid), o.set("sod", i.sod), o.set("rim", cpu_.rim());
    return o;
  }
  // line: trap, rst75, rst65, rst55, intr
  void raise(std::string line, unsigned rst) {
    cpu_.raise(line_of(line), static_cast<std::uint8_t>(rst));
  }
  void lower(std::string line) { cpu_.lower(line_of(line)); }
  // The level of the 8085's serial input line, which RIM reads.
  void set_sid(bool level) { cpu_.set_sid(level); }

  void set_breakpoint(unsigned at, bool on) {
    cpu_.set_breakpoint(static_cast<std::uint16_t>(at), on);
  }
  void clear_breakpoints() { cpu_.clear_breakpoints(); }
  void set_input(unsigned port, unsigned value) {
    inputs_[port & 0xFF] = static_cast<std::uint8_t>(value);
  }

  // The OUTs since the last call: {list: [[cycles, port, value], ...],
  // dropped: how many earlier ones the log no longer holds}.
  val take_outputs() {
    val list = val::array();
    for (const Out& o : outs_) {
      val row = val::array();
      row.call<void>("push", static_cast<double>(o.cycles));
      row.call<void>("push", o.port);
      row.call<void>("push", o.value);
      list.call<void>("push", row);
    }
    outs_.clear();
    val o = val::object();
    o.set("list", list);
    o.set("dropped", static_cast<double>(std::exchange(outs_dropped_, 0)));
    return o;
  }

  // The instruction at `at`: {text, length, tstates, taken}, taken the
  // T-states when a condition holds.
  val disassemble(unsigned at, bool undoc) const {
    std::uint8_t code[3];
    for (unsigned k = 0; k < 3; k++) code[k] = cpu_.mem[(at + k) & 0xFFFF];
    sim::Decoded d = sim::decode(code, undoc);
    char text[sim::DISASM_MAX + 1];
    std::size_t n = sim::format(d, text);
    val o = val::object();
    o.set("text", std::string(text, n));
    o.set("length", d.length);
    o.set("tstates", sim::tstates(cpu_.model(), code[0], false));
    o.set("taken", sim::tstates(cpu_.model(), code[0], true));
    return o;
  }

  // Loads Intel HEX text into memory; "" or why it could not, and the
  // start address in `start` (-1 when the file names none).
  val load_hex(std::string text) {
    auto img = std::make_unique<sim::Image>();
    std::string why = sim::load_hex(text, *img);
    val o = val::object();
    o.set("error", why);
    if (why.empty())
      for (std::size_t k = 0; k < img->mem.size(); k++)
        if (img->loaded[k]) cpu_.mem[k] = img->mem[k];
    o.set("start", img->has_start ? static_cast<int>(img->start) : -1);
    return o;
  }

 private:
  struct Out {
    std::uint64_t cycles;
    unsigned port, value;
  };
  static std::string stop_name(sim::Stop s) {
    switch (s) {
      case sim::Stop::budget: return "budget";
      case sim::Stop::halted: return "halted";
      case sim::Stop::breakpoint: return "breakpoint";
      case sim::Stop::host: return "host";
    }
    return "budget";
  }
  static sim::Line line_of(const std::string& name) {
    if (name == "trap") return sim::Line::trap;
    if (name == "rst75") return sim::Line::rst75;
    if (name == "rst65") return sim::Line::rst65;
    if (name == "rst55") return sim::Line::rst55;
    return sim::Line::intr;
  }

  sim::Cpu cpu_;
  PageConsole console_;
  std::unique_ptr<sim::CpmHost> cpm_;
  std::array<std::uint8_t, 256> inputs_ = [] {
    std::array<std::uint8_t, 256> a{};
    a.fill(0xFF);
    return a;
  }();
  static constexpr std::size_t OUT_LOG = 256;
  std::vector<Out> outs_;
  std::uint64_t outs_dropped_ = 0;
};

}  // namespace

EMSCRIPTEN_BINDINGS(morvik) {
  emscripten::function("assemble", &assemble);
  emscripten::function("options", &options);
  emscripten::constant("banner", std::string(morvik::BANNER));
  emscripten::class_<Machine>("Machine")
      .constructor<std::string, bool>()
      .function("boot", &Machine::boot)
      .function("cpmState", &Machine::cpm_state)
      .function("takeConsole", &Machine::take_console)
      .function("type", &Machine::type)
      .function("reset", &Machine::reset)
      .function("run", &Machine::run)
      .function("step", &Machine::step)
      .function("memory", &Machine::memory)
      .function("poke", &Machine::poke)
      .function("registers", &Machine::registers)
      .function("setRegister", &Machine::set_register)
      .function("interrupts", &Machine::interrupts)
      .function("raise", &Machine::raise)
      .function("lower", &Machine::lower)
      .function("setSid", &Machine::set_sid)
      .function("setBreakpoint", &Machine::set_breakpoint)
      .function("clearBreakpoints", &Machine::clear_breakpoints)
      .function("setInput", &Machine::set_input)
      .function("takeOutputs", &Machine::take_outputs)
      .function("disassemble", &Machine::disassemble)
      .function("loadHex", &Machine::load_hex);
}
