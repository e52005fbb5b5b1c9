// MORVIK, a two-pass cross-assembler for the Intel 8085.
//
// This header is shared by every module. It gathers the headers of each
// concern (keywords.h, symbols.h, diagnostics.h, placements.h, files.h,
// objfile.h, macros.h, options.h, assemble.h) and declares the one object, Assembler,
// that holds the whole state of a run. Each group of members names the
// source file that owns it. A run is:
//
//   Assembler as(files, console);
//   int status = as.run(args);     // may throw FatalError
//
// and run_main() wraps that with the banner's fatal line and status 255.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics.h"
#include "files.h"
#include "keywords.h"
#include "macros.h"
#include "objfile.h"
#include "options.h"
#include "placements.h"
#include "symbols.h"

namespace morvik {

// ---------------------------------------------------------------- the run
constexpr int MAX_FILES = 4;
constexpr int MAX_IF_DEPTH = 16;
constexpr int SYMBOLS_PER_ROW = 4;

extern const char* const BANNER;

// The MAC dialect (--mac), for CP/M sources written for MAC and its macro
// libraries. Each point is a test of opts.mac where the base rule is applied:
//   files.cpp       a CPM_EOF byte ends the file it is in (cpm_text)
//   lexer.cpp       names in upper case, a "$" inside a name dropped
//                   (mac_word); an instruction mnemonic is a value, its opcode;
//                   in pass 2 a forward reference has its value from pass 1
//   expr.cpp        register names are values (A 7, B 0, ... M, SP, PSW 6);
//                   a string is low byte first, longer than two an "E"; a
//                   relation that holds is 0FFFFH
//   statement.cpp   a colon ends the label; "*" in the first column makes a
//                   comment line; an instruction mnemonic is no label
//   directives.cpp  MACLIB NAME includes NAME.LIB, its name in any case, in
//                   the folders of the INCL search (reader.cpp, open_include)
//   macros.cpp      parameters and LOCAL names in any case; a "*" line of a
//                   body is text; the label of the closing ENDM is the body's
//                   last line
// The dialect's functions are kept out of line ([[gnu::cold]] where a MAC
// source too meets them rarely): what they would inline counts against the
// optimiser's budget for the whole program, and spent there it left the base
// dialect's statement loop and pops' appends out of line, 7% more
// instructions on a run without --mac.
void mac_word(std::string& s);

class Assembler {
 public:
  Assembler(FileSystem& fs, Console& con) : files(fs), console(con) {}
  // Reads the command line, runs both passes and returns the exit status.
  // A fatal error throws FatalError; files keep what was written. One
  // Assembler serves one run.
  int run(const std::vector<std::string>& args);
  int run(const CommandLine& cl);

  Options opts;

  // driver.cpp: statement and pass state
  int pass = 0;
  u16 pc = 0;
  u16 address = 0;
  std::vector<u16> obj = std::vector<u16>(256);  // object bytes; grows for long DB/DW
  std::size_t bytes = 0;
  int listhex = 0;
  int forwd = 0;
  int eject = 0;
  char errcode = ' ';
  unsigned errors = 0;
  int off = 0;
  int done = 0;
  std::string label;
  const OPCODE* opcod = nullptr;
  std::string_view lline;  // the statement's text for the listing
  int lline_nl = 0;        // lline lacks its closing '\n' (after "!", or at the end of a file)
  std::string statement_text() const;  // the text read so far for this statement
  std::string title;
  u16 pagelen = 0;
  int liston = 1;
  int ifstack[MAX_IF_DEPTH] = {1};
  int ifsp = 0;
  TOKEN token;

  // reader.cpp: the input stack and the character stream. inputs[0] is the
  // main file; filesp counts the included files open and expsp the
  // expansions, each against its own limit.
  std::vector<Input> inputs;
  int filesp = 0;
  int expsp = 0;
  SourceFile* source = nullptr;
  bool stmt_exp = false;  // the statement comes from an expansion (listed with "+")
  int popc();
  void pushc(int c) { oldc = c; }
  void trash();
  std::size_t skip_rest();
  bool newline();
  void comment();

  // lexer.cpp
  TOKEN* lex();
  void unlex() { oldt = 1; }
  void pops(std::string& s);
  void word_from(int c, std::string& s);
  std::string_view word_in_line(int c);
  void make_number(int base);
  void exp_error(Diag d, std::size_t at, const DiagArgs& a = {});

  // expr.cpp
  u16 expr();

  // statement.cpp
  void asm_line();
  void do_label();
  void flush();

  // encoder.cpp
  void normal_op();

  // macros.cpp
  bool macro_statement();
  void macro_op(const OPCODE* word, const std::shared_ptr<const MacroBody>& mac);
  bool record_line();
  void end_of_iteration_ifs(bool at_line);
  std::unordered_map<std::string, std::shared_ptr<const MacroBody>> macros;

  // directives.cpp
  void pseudo_op();

  // listing.cpp, hexfile.cpp, binfile.cpp: the outputs, opened in argument order
  void lopen(const std::string& nam);
  void hopen(const std::string& nam);
  void bopen(const std::string& nam);
  void hclose() { objw.hex.hclose(); }
  void bclose() { objw.bin.bclose(); }
  void lputs();
  void lerror();
  void lclose();

  // diagnostics.cpp
  // A statement error of case `d`, found at offset `at` of the line; the
  // letter alone gives its own message at the statement's start.
  void error(Diag d, std::size_t at, const DiagArgs& a = {});
  void error(char c);
  void finish_diag(std::string_view text);  // the statement has ended: report its error
  void flush_err();                         // write what -e has gathered
  [[noreturn]] void fatal_error(const char* msg);
  void warning(const char* msg);

  // reader.cpp: INCL opens its file here, searching the folders
  // `output` is set when a name tried was one of the run's own outputs.
  std::unique_ptr<SourceFile> open_include(const std::string& name, bool library = false,
                                           bool* output = nullptr);
  std::vector<std::string> opened;  // the main source and every INCL file, once each
  std::unordered_set<std::string> included;

  SymbolTable symbols;
  ObjectSink objw;

 private:
  FileSystem& files;
  Console& console;

  // reader.cpp / lexer.cpp state
  int oldc = 0;
  int eol = 0;
  int quote = 0;               // the quote that opened the string being read, or 0
  int bang = 0;                // the statement ended at a "!"
  std::size_t comment_at = 0;  // where its ";" comment starts, or npos
  int oldt = 0;
  int bad = 0;
  SourceFile* stmt_src = nullptr;  // where the current statement is read from
  std::size_t stmt_start = 0;      // and where in its line it starts
  int tokbad = 0;                  // the token in `token` raised an error when it was read
  std::size_t tok_at = 0;          // where in the line the token in `token` starts
  std::size_t eol_at = 0;          // where the statement's end was met (its ';', '!' or '\n')
  std::size_t op_at = 0;           // where the opcode field starts
  std::size_t expr_at = 0;         // where the last expression starts
  std::string_view fwd_sym;        // the first symbol that set `forwd` in pass 2
  std::size_t fwd_at = 0;          // and where it stands

  // diagnostics.cpp
  enum : unsigned char { READ_NONE, READ_START, READ_STATEMENT } reading = READ_NONE;
  bool want_diag() const { return pass == 2 && (opts.errors || console.diagnostics); }
  [[gnu::cold]] std::string_view token_at(std::size_t at) const;
  int level_of(const SourceFile* f) const;
  std::vector<DiagFrame> chain(int level) const;
  Diagnostic located(int level) const;
  [[gnu::cold]] void record(Diag d, std::size_t at, const DiagArgs& a);
  [[gnu::cold]] void end_statement();
  void report(Diagnostic& d, int level);
  [[gnu::cold]] void fatal_diag(const char* msg, bool in_statement);
  [[gnu::cold]] void end_diag();
  std::string err_out;  // -e's text not yet written
  Diagnostic pend;      // the first error of the statement, until its text is known
  bool pend_on = false;
  int pend_level = 0;
  // The chain of INCL statements and calls leading to each input level has
  // been printed.
  bool chain_shown[MAX_FILES + MAX_EXPANSIONS] = {};

  // placements.cpp
  void place_statement();

  // statement.cpp
  void mac_label(int c, std::size_t at);
  bool no_code();

  // reader.cpp
  void pop_input();
  bool next_iteration(Input& in);
  void end_expansion();
  bool next_expansion_line();
  // The file and line that input level `k` is reading: for an expansion, the
  // body line's own place.
  std::pair<std::string_view, unsigned> place(std::size_t k) const;

  // macros.cpp: the definition being recorded and the expansion state
  struct Definition {
    u16 word = 0;                     // MW_MACRO, MW_REPT, MW_IRP or MW_IRPC
    std::shared_ptr<MacroBody> body;  // null: the definition is only skipped
    std::string name;
    std::vector<std::string> items;
    std::size_t count = 0;
    bool in_prologue = true;  // no statement but LOCAL yet
    unsigned lines = 0;
  };
  Definition def;
  int def_depth = 0;          // nesting of the definition being read (0: none)
  std::size_t def_input = 0;  // inputs.size() when it began
  unsigned long expanded = 0;
  unsigned local_count = 0;
  int if_floor = 0;         // ifstack level below which the innermost expansion may not close
  int exitm = 0;            // EXITM ran: the innermost expansion ends at the next statement
  int nul_ok = 0;           // an IF inside an expansion: NUL is the test of what follows
  int pending = 0;          // an error for the next statement (an input ended badly):
  Diag pending_diag{};      // its case
  std::string pending_arg;  // and the name it gives
  void take_pending();
  std::string_view expansion_name() const;         // of the innermost expansion, or ""
  std::string scratch;                             // expansion text being built
  std::vector<std::unique_ptr<SourceFile>> spare;  // expansion inputs for reuse
  void begin_definition(u16 word, std::string name);
  void end_definition();
  void push_expansion(InputKind kind, std::shared_ptr<const MacroBody> body, std::string name,
                      std::vector<std::string> args, std::size_t count);
  void expand(Input& in);
  void macro_args(std::vector<std::string>& out, bool percent);
  bool param_name(std::string& name);  // false: an error is recorded

  // expr.cpp: explicit stack of pending operators, reused between calls
  struct Frame {
    u16 pre;
    u16 left;
    u16 op;
    unsigned char cont;
    std::uint32_t at;  // the operator's offset in the line
  };
  std::vector<Frame> frames;
  u16 mac_string(const std::string& s);
  u16 true_value() const { return opts.mac ? 0xFFFF : 1; }  // of a relation that holds

  // directives.cpp
  void do_db();
  void do_dw();
  void put_obj(u16 v);
  void include(const std::string& name, bool library, std::size_t at);
  void forward_error();

  // listing.cpp
  void check_page();
  void list_sym();
  std::unique_ptr<OutFile> list;
  int col = 0;
  u16 listleft = 0;

  // driver.cpp: the steps of a run
  const Action* check_outputs(const CommandLine& cl);
  void open_files(const CommandLine& cl, const Action* refused);
  void define_symbols();
  void run_pass();
  int finish();
  std::unique_ptr<OutFile> open_output(const std::string& name);
  std::unique_ptr<OutFile> open_target(const std::string& name, const char* did_not_open);
  std::vector<std::string> targets;  // the outputs' names, for the dependency file
  std::string deps_name;

  // depfile.cpp
  void write_deps();
};

// Banner, command line, both passes; a fatal error (also running out of
// memory) prints its line and gives 255, and so does a console that could
// not be written. --help and --version print their text alone and give 0.
// The entry point of the executable, and of end-to-end tests.
int run_main(const std::vector<std::string>& args, FileSystem& fs, Console& con);

}  // namespace morvik

#include "assemble.h"
