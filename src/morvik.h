// MORVIK, a two-pass cross-assembler for the Intel 8085.
//
// This header is shared by every module. It gathers the headers of each
// concern (keywords.h, symbols.h, diagnostics.h, placements.h, files.h,
// objfile.h, reader.h, macros.h, options.h, assemble.h) and declares the one object, Assembler,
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
#include "reader.h"
#include "symbols.h"
#include "text.h"

namespace morvik {

// ---------------------------------------------------------------- the run
constexpr int MAX_FILES = 4;
constexpr int MAX_IF_DEPTH = 16;
constexpr int SYMBOLS_PER_ROW = 4;

extern const char* const BANNER;

// mac.cpp: the rules of the MAC dialect (--mac) that need no Assembler
void mac_word(std::string& s);                                  // a name as the dialect reads it
bool mac_same_name(std::string_view w, std::string_view name);  // a body word against a parameter
void mac_defines(CommandLine& cl);                              // -D names, read once
u16 mac_register(const TOKEN& t);                               // a register's value
// m80.cpp: the same for the M80 dialect (--m80)
void m80_word(std::string& s);                                  // a name in upper case
bool m80_same_name(std::string_view w, std::string_view name);  // in any case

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
  u16 dollar_off = 0;  // "$" is pc plus this (the item's place in DB and DW with --mac)
  int listhex = 0;
  int forwd = 0;
  int eject = 0;
  char errcode = ' ';
  unsigned errors = 0;
  int off = 0;
  int done = 0;
  std::string label;
  const OPCODE* opcod = nullptr;
  std::string_view lline;              // the statement's text for the listing
  std::string statement_text() const;  // the text read so far for this statement
  std::string title;
  u16 pagelen = 0;
  int liston = 1;
  // How the lines of expansions are listed ("$" lines of the MAC dialect).
  enum : unsigned char { EXP_ALL, EXP_CODE, EXP_NONE } exp_listing = EXP_ALL;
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
  void pushc(int c) { cur.oldc = c; }
  void trash();
  std::size_t skip_rest();
  std::string_view string_run(int q);
  bool newline();
  void comment();

  // lexer.cpp
  // The next token of the operand field, or the one pushed back.
  TOKEN* lex() {
    if (!cur.oldt) return read_token();
    cur.oldt = 0;
    return &token;
  }
  TOKEN* read_token();
  void unlex() { cur.oldt = 1; }
  void pops(std::string& s);
  void word_from(int c, std::string& s);
  std::string_view word_in_line(int c);
  std::string_view read_word(int c);
  std::string_view next_word();
  void make_number(int base);
  void exp_error(Diag d, std::size_t at, const DiagArgs& a = {});

  // expr.cpp
  u16 expr();

  // statement.cpp
  void asm_line();
  void do_label();
  // symbols.cpp: a name defined in pass 1 and checked in pass 2
  enum DefKind : unsigned char { DEF_LABEL, DEF_EQU, DEF_SET, DEF_OPTION };
  void define_symbol(DefKind kind, std::string_view name, u16 value = 0);
  void flush();

  // encoder.cpp
  void normal_op();

  // macros.cpp
  bool macro_statement();
  void macro_op(const OPCODE* word, const std::shared_ptr<const MacroBody>& mac);
  bool record_line();
  void end_of_iteration_ifs(bool at_line);

  // directives.cpp
  void pseudo_op();

  // listing.cpp, hexfile.cpp, binfile.cpp: the outputs, opened in argument order
  void hclose() {
    objw.hex.hclose();
    close_target(OUT_OBJECT);
  }
  void bclose() {
    objw.bin.bclose();
    close_target(OUT_BINARY);
  }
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
  void warning(Diag d, const DiagArgs& a = {});
  void note(bool is_error, Diag d, const DiagArgs& a = {});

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

  Cursor cur;                // reader.cpp, lexer.cpp: the statement being read
  MacroState macro;          // macros.cpp: definitions and expansions
  std::string_view fwd_sym;  // the first symbol that set `forwd` in pass 2
  std::size_t fwd_at = 0;    // and where it stands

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
  unsigned body_column(const Input& in, unsigned col) const;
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
  bool no_code();
  bool scan_instruction();
  bool fused = false;  // FileSystem::fused_scan, for a run in the base dialect

  // mac.cpp: the rules of the MAC dialect, each called where the base rule is applied
  bool dialect_fields(int c, std::size_t& label_at);
  bool mac_label(int c, std::size_t& at);
  bool mac_is_operation(const std::string& w, std::size_t after, bool first_col);
  bool mac_op_first();
  void mac_listing_control();
  bool mac_may_name(const OPCODE* op) const;
  bool mac_gives_way(const OPCODE* op) const;
  u16 mac_item_dollar() const;
  bool mac_psw_alias(const TOKEN& t) const;
  u16 mac_register_operand(u16 cls);
  bool mac_end_optional() const;
  bool doubled_quote(int q);
  // m80.cpp
  void m80_label(int c, std::size_t& at);
  const OPCODE* m80_directive(std::string_view w) const;
  bool ds_fill(u16 n);
  void do_m80_accept();
  void do_relocating();
  void do_m80_if();
  void do_printx();
  void do_m80_listing();
  void do_include();
  void do_comment();
  void m80_comment_line();
  int m80_comment = 0;  // the delimiter that ends an open .COMMENT block, or 0
  bool skip_unread() const;
  bool mac_comment_line(int c);
  bool mac_label_colon(int c) const;
  void mac_endm_label(std::size_t label_end);
  const OPCODE* mac_mnemonic(std::string_view w) const;
  const OPCODE* mac_directive(std::string_view w) const;
  u16 mac_string(const std::string& s);
  u16 true_value() const;  // of a relation that holds
  bool pending_is_forward() const;

  // reader.cpp
  void pop_input();
  bool next_iteration(Input& in);
  void end_expansion();
  bool next_expansion_line();
  // The file and line that input level `k` is reading: for an expansion, the
  // body line's own place.
  std::pair<std::string_view, unsigned> place(std::size_t k) const;

  // macros.cpp: the definition being recorded and the expansion state
  void take_pending();
  std::string_view expansion_name() const;  // of the innermost expansion, or ""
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

  // directives.cpp
  void do_db();
  void do_ds();
  void do_dw();
  void do_else();
  void do_end();
  void do_endif();
  void do_equ();
  void do_if();
  void do_incl();
  void do_org();
  void do_page();
  void do_set();
  void do_title();
  void do_list();
  void do_print();
  void do_maclib();
  void put_obj(u16 v);
  std::size_t data_bytes(std::size_t width, bool strings) const;
  // `missing`: the error when no file opens.
  void include(const std::string& name, bool library, std::size_t at, Diag missing);
  void forward_error();

  // listing.cpp
  void check_page();
  void list_sym();
  OutFile* list = nullptr;  // outs[OUT_LISTING] while it is open
  int col = 0;
  u16 listleft = 0;
  // The symbol table made beside pass 2 by `sorter`: the symbols in byte
  // order of names, and the table's rows as list_sym writes them, with a
  // blank where each value goes (pass 2 may still SET it).
  void make_table();
  std::vector<const SYMBOL*> listed;
  std::string table;
  std::vector<std::size_t> value_at;  // of each symbol in `table`
  std::vector<std::size_t> row_end;   // of each full row in `table`

  // driver.cpp: the steps of a run
  const Action* check_outputs(const CommandLine& cl);
  void open_files(const CommandLine& cl, const Action* refused);
  void define_symbols();
  void run_pass();
  int finish();
  std::vector<std::string> targets;  // the outputs' names, for the dependency file
  std::string deps_name;

  // files.cpp: the outputs of the run, one of each kind
  std::unique_ptr<OutFile> outs[OUT_KINDS];
  bool named_out[OUT_KINDS] = {};
  std::string out_names[OUT_KINDS];
  std::string refusal;  // why check_outputs refused an output
  [[noreturn]] void refuse_target(OutputKind k, const std::string& why);
  void note_extra(Diag warning, const std::string& name);
  void note_warning(const Action& a);
  void name_target(OutputKind k, const std::string& name);
  OutFile* open_target(OutputKind k, const std::string& name);
  void close_target(OutputKind k);
  void abandon_targets();
  const OutputRow* output_replacing(const FileId& id) const;

  // depfile.cpp
  void write_deps();

  // symfile.cpp
  std::string sym_name;
  void write_symbols();

  // driver.cpp: the listing's sort, started when pass 1 has made every
  // symbol; declared last, so that it ends before what it reads.
  void start_sort();
  Worker sorter;
};

// Banner, command line, both passes; a fatal error (also running out of
// memory) prints its line and gives 255, and so does a console that could
// not be written. --help and --version print their text alone and give 0.
// The entry point of the executable, and of end-to-end tests.
int run_main(const std::vector<std::string>& args, FileSystem& fs, Console& con);

}  // namespace morvik

#include "assemble.h"
