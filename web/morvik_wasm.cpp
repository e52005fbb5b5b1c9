// The browser's entry point: assemble(files, args) runs morvik::assemble on
// a set of in-memory files and a command line and hands back what the run
// gave, as a plain object. File contents cross as Uint8Array both ways (a
// JavaScript string is taken as UTF-8), so bytes arrive exactly as the
// executable would write them. Nothing here decides anything.
#include <emscripten/bind.h>

#include "morvik.h"

namespace {

using emscripten::val;

val bytes(const std::string& s) {
  // A copy: the view into the module's memory dies with `s`.
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(s.size(),
                                          reinterpret_cast<const unsigned char*>(s.data())));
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
  val context = val::array();
  for (const morvik::DiagFrame& f : d.context) {
    val c = val::object();
    c.set("kind", f.kind == morvik::DiagFrame::EXPANSION ? "expansion" : "include");
    c.set("file", f.file);
    c.set("line", f.line);
    c.set("name", f.name);
    context.call<void>("push", c);
  }
  o.set("context", context);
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

}  // namespace

EMSCRIPTEN_BINDINGS(morvik) {
  emscripten::function("assemble", &assemble);
  emscripten::function("options", &options);
  emscripten::constant("banner", std::string(morvik::BANNER));
}
