// MORVIK, a two-pass cross-assembler for the Intel 8085.
//
// This header is shared by every module. It declares the records (TOKEN,
// OPCODE, SYMBOL), the named constants, the file abstractions and the one
// object, Assembler, that holds the whole state of a run. Each group of
// members names the source file that owns it. A run is:
//
//   Assembler as(files, console);
//   int status = as.run(args);     // may throw FatalError
//
// and run_main() wraps that with the banner's fatal line and status 255.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvik {

using u16 = std::uint16_t;

// ---------------------------------------------------------------- tokens
// TOKEN.attr:  15 OPER_BINARY | 14 OPER_UNARY | 11-8 precedence | 7-4 register
// classes | 3-0 kind.
constexpr u16 KIND_MASK = 0x000F;
constexpr u16 KIND_END = 0;
constexpr u16 KIND_COMMA = 1;
constexpr u16 KIND_OPERATOR = 2;
constexpr u16 KIND_STRING = 3;
constexpr u16 KIND_VALUE = 4;
constexpr u16 KIND_REGISTER = 5;

constexpr u16 OPER_BINARY = 0x8000;
constexpr u16 OPER_UNARY = 0x4000;
constexpr u16 OPER_PREC_MASK = 0x0F00;
constexpr u16 PREC_PAREN = 0x0900;
constexpr u16 PREC_START = 0x0B00;

constexpr u16 REG_SINGLE = 0x80;
constexpr u16 REG_STACK_PAIR = 0x40;
constexpr u16 REG_PAIR = 0x20;
constexpr u16 REG_INDEX_PAIR = 0x10;

struct TOKEN {
  u16 attr = KIND_END;
  u16 valu = 0;
  std::string sval;  // text of the token (word, digits, string contents)
};

// ---------------------------------------------------------------- keywords
// opctbl attr: 12 OP_UNDOC | 11 OP_DIRECTIVE | 10 OP_CONDITIONAL | 9-6 second
// operand class | 5-2 first operand class | 1-0 OP_LENGTH.
constexpr u16 OP_LENGTH = 0x0003;
constexpr u16 OP_CONDITIONAL = 0x0400;
constexpr u16 OP_DIRECTIVE = 0x0800;
constexpr u16 OP_UNDOC = 0x1000;     // an undocumented instruction: found only with -u
constexpr u16 OP_OPERANDS = 0x03FC;  // both operand class fields

constexpr u16 OPND_REG_DEST = 1;
constexpr u16 OPND_REG_SRC = 2;
constexpr u16 OPND_PAIR_STACK = 3;
constexpr u16 OPND_PAIR = 4;
constexpr u16 OPND_PAIR_BD = 5;
constexpr u16 OPND_IMM8 = 6;
constexpr u16 OPND_IMM16 = 7;
constexpr u16 OPND_RST = 8;
constexpr u16 OPND_PORT = 9;
constexpr u16 OPND_OPT_B = 10;  // nothing, or the register pair B
constexpr u16 OPND_OPT_D = 11;  // nothing, or the register pair D

struct OPCODE {
  u16 attr;
  u16 valu;
  char oname[7];
};

int ustrcmp(const char* s, const char* t);
const OPCODE* bccsearch(const OPCODE* lo, const OPCODE* hi, const char* nam);
// Instructions and directives; the undocumented rows only when `undoc`.
const OPCODE* find_code(std::string_view nam, bool undoc = false);
const OPCODE* find_operator(std::string_view nam);
// An instruction row, not a directive; the undocumented rows only when `undoc`.
const OPCODE* find_instruction(std::string_view nam, bool undoc);
const OPCODE* find_mac_code(std::string_view nam);  // the MAC dialect's own directives
extern const OPCODE* const opctbl_begin;
extern const OPCODE* const opctbl_end;
extern const OPCODE* const oprtbl_begin;
extern const OPCODE* const oprtbl_end;
extern const OPCODE* const mactbl_begin;
extern const OPCODE* const mactbl_end;

// ---------------------------------------------------------------- symbols
constexpr u16 SYM_PENDING = 0x8000;
constexpr u16 SYM_REDEFINABLE = 0x4000;

struct SYMBOL {
  u16 attr = 0;
  u16 valu = 0;
  std::string_view sname;  // points into the table's own storage
};

// Symbols by exact name, in an open-addressing hash index so that lookup costs
// the same whatever order the names come in; the listing sorts them once, in
// byte order. Nodes and names never move or die, so a SYMBOL* stays valid for
// the whole run.
class SymbolTable {
 public:
  SYMBOL* new_symbol(std::string_view nam);
  SYMBOL* find_symbol(std::string_view nam) const;
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  std::vector<const SYMBOL*> sorted() const;  // byte order of names

 private:
  static std::uint64_t hash_of(std::string_view s);
  std::size_t probe(std::string_view nam, std::uint64_t h) const;
  SYMBOL* make_node(std::string_view nam);
  void grow();
  // Slot i is empty when tags_[i] is 0; otherwise it holds syms_[i], and
  // tags_[i] is its hash's top seven bits with the high bit set.
  std::vector<std::uint8_t> tags_;
  std::vector<SYMBOL*> syms_;
  std::vector<SYMBOL*> nodes_;  // in order of definition
  // Each node is allocated with its name right behind it, in large blocks.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_left_ = 0;
  char* chunk_at_ = nullptr;
};

// ---------------------------------------------------------------- diagnostics
// Every case of a statement error is a row of diag_table: the listing's
// letter and the message that -e prints. In a message, {t} is the token at
// the fault and {c} its first character, {s} a name given by the caller, {v}
// and {w} values in hex, {n} the first value in decimal, {op} the opcode.
// The first fifteen rows are the letters themselves, for error(char).
enum Diag : unsigned char {
  DIAG_STAR,
  DIAG_QUOTE,
  DIAG_PAREN,
  DIAG_D,
  DIAG_E,
  DIAG_I,
  DIAG_L,
  DIAG_M,
  DIAG_O,
  DIAG_P,
  DIAG_R,
  DIAG_S,
  DIAG_T,
  DIAG_U,
  DIAG_V,
  DIAG_FIRST_CASE,
  DIAG_STAR_NO_END = DIAG_FIRST_CASE,
  DIAG_STAR_INCLUDED,
  DIAG_QUOTE_OPEN,
  DIAG_PAREN_OPEN,
  DIAG_PAREN_EXTRA,
  DIAG_D_DIGIT,
  DIAG_E_MISSING,
  DIAG_E_NOT_UNARY,
  DIAG_E_NO_OPERATOR,
  DIAG_E_NOT_BINARY,
  DIAG_E_SHIFT,
  DIAG_E_DIV_ZERO,
  DIAG_I_ELSE,
  DIAG_I_ENDIF,
  DIAG_I_END_OPEN,
  DIAG_L_START,
  DIAG_L_RESERVED,
  DIAG_L_CONDITIONAL,
  DIAG_L_NO_NAME,
  DIAG_M_LABEL,
  DIAG_M_EQU,
  DIAG_M_SET,
  DIAG_O_UNKNOWN,
  DIAG_P_LABEL,
  DIAG_P_SYMBOL,
  DIAG_P_FORWARD,
  DIAG_R_CLASS,
  DIAG_R_MOV_MM,
  DIAG_S_OPCODE,
  DIAG_S_NOT_REGISTER,
  DIAG_S_NO_REGISTER,
  DIAG_S_NO_COMMA,
  DIAG_S_NO_SECOND,
  DIAG_S_REGISTER,
  DIAG_S_INCL,
  DIAG_S_TITLE,
  DIAG_S_LIST,
  DIAG_T_EXTRA,
  DIAG_U_UNDEFINED,
  DIAG_V_BYTE,
  DIAG_V_RST,
  DIAG_V_PORT,
  DIAG_V_INCL,
  DIAG_V_INCL_OUTPUT,
  DIAG_V_PAGE,
  // the macro language and -u
  DIAG_I_ENDM,
  DIAG_I_DEF_END,
  DIAG_I_DEF_EOF,
  DIAG_I_EXP_IF,
  DIAG_I_EXP_ELSE,
  DIAG_I_EXP_ENDIF,
  DIAG_L_MACRO_NAME,
  DIAG_L_MACRO_NONAME,
  DIAG_O_UNDOC,
  DIAG_P_PERCENT,
  DIAG_S_PARAM,
  DIAG_S_PARAM_RESERVED,
  DIAG_S_BRACKET,
  DIAG_S_LOCAL,
  DIAG_S_EXITM,
  DIAG_S_IRP,
  DIAG_T_ARGS,
  // the MAC dialect
  DIAG_E_LONG_STRING,
  DIAG_L_MNEMONIC,
  DIAG_S_MACLIB,
  DIAG_V_MACLIB,
  DIAG_COUNT
};

struct DiagRow {
  char letter;
  const char* message;
};
extern const DiagRow diag_table[DIAG_COUNT];

// What a message names besides the token at the fault.
struct DiagArgs {
  std::string_view s;  // {s}
  unsigned v = 0;      // {v}, {n}
  unsigned w = 0;      // {w}
};

// Where the input holding a diagnostic was entered from.
struct DiagFrame {
  enum Kind : unsigned char { INCLUDE, EXPANSION } kind = INCLUDE;
  std::string file;
  unsigned line = 0;
  std::string name;  // the macro, for an expansion
};

// One error of pass 2, or the fatal error that ended a statement.
struct Diagnostic {
  std::string file;  // the name as opened
  unsigned line = 0;
  unsigned column = 0;  // the byte at fault, from 1
  char letter = 0;      // the listing's letter; 0 for a fatal error
  std::string message;
  std::string text;                // the statement as listed, without its line end
  unsigned text_column = 1;        // the column of text's first byte
  std::vector<DiagFrame> context;  // innermost first
};

// The lines -e prints for `d`: its context lines (when `with_context`), the
// GNU-style header, and the statement with a caret under the fault.
std::string format_diagnostic(const Diagnostic& d, bool with_context);

// ---------------------------------------------------------------- files
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The identity of an opened file: its device and inode.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

constexpr int CPM_EOF = 0x1A;  // pads a CP/M text file to a whole record

// A source file read in large blocks (or held in memory), one physical line
// at a time. `line` is the current line, its '\n' included when it has one,
// and `at` the next byte to read from it. A line without '\n' is the last
// one; `met_end` is set by the reader once a read goes past it, which is when
// the end of the file (or a read error, error()) counts as met. `lineno`
// counts the lines read; the empty read at the end of a file counts none.
class SourceFile {
 public:
  static std::unique_ptr<SourceFile> open(const std::string& name);  // null: did not open
  static std::unique_ptr<SourceFile> from_memory(std::string text, std::string name = "");
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::string name;  // as opened: the source as given, an INCL name as found
  std::string_view line;
  std::size_t at = 0;
  unsigned lineno = 0;  // of `line`, from 1
  bool met_end = false;
  bool cpm_text = false;  // a CPM_EOF byte ends the file (--mac)
  void next_line();
  void rewind();
  bool error() const { return err_; }
  // In memory only: takes `text` (handing back the old buffer, so that both
  // keep their room) and reads it from the top.
  void load(std::string& text);
  // In memory only: the last line has been read to its end.
  bool exhausted() const { return at == line.size() && pos_ == len_; }
  FileId id() const { return id_; }  // device and inode; zeros when in memory

 private:
  SourceFile() = default;
  bool fill();
  void read_line();
  void cut_cpm();
  bool cut_ = false;  // cpm_text: a CPM_EOF byte was met, no more lines
  int fd_ = -1;
  bool in_memory_ = false;
  bool eof_ = false;
  bool err_ = false;
  FileId id_;
  std::string buf_;    // block buffer, or the whole text when in memory
  std::string carry_;  // a line that spans blocks
  const char* data_ = nullptr;
  std::size_t pos_ = 0, len_ = 0;
};

struct Console;

// An output with a large buffer and a sticky error indicator. It is one of:
//   - a regular file, written to a temporary file in the target's folder and
//     moved into place by close() (or the destructor, so that a fatal error
//     leaves what was written), unless the target was read as a source;
//   - a device or pipe, written directly;
//   - the console's own stream, when the output is the same file as it;
//   - an in-memory sink.
class OutFile {
 public:
  // A sink takes at most `limit` bytes; a write past it fails like a full disk.
  static std::unique_ptr<OutFile> to_memory(std::string* sink,
                                            std::size_t limit = static_cast<std::size_t>(-1));
  static std::unique_ptr<OutFile> to_console(Console* con);
  static std::unique_ptr<OutFile> direct(int fd);
  // `dir` and `tmp`: where the temporary file lies; `leaf`: the target's
  // name in `dir`, `target` its identity when it exists; `sources`:
  // identities read as sources, never replaced.
  static std::unique_ptr<OutFile> replacing(int fd, int dir, std::string tmp, std::string leaf,
                                            const FileId* target,
                                            const std::vector<FileId>* sources);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void put(char c) {
    buf_[len_++] = c;
    if (len_ >= cap_) flush();
  }
  void write(std::string_view s) {
    if (s.size() >= cap_ - len_) return write_long(s);
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
  }
  bool error() const { return err_; }
  // Flush, close and move into place; false on any write, close or move
  // failure. kept_source() tells that the target was read as a source and
  // so was left as it was.
  bool close();
  bool kept_source() const { return kept_; }
  // True when this output will replace the existing file `id`.
  bool replaces(const FileId& id) const { return has_target_ && target_ == id; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  OutFile() : buf_(new char[kBlock]) {}
  void flush();
  void write_long(std::string_view s);
  void emit(const char* p, std::size_t n);
  void commit();
  int fd_ = -1;
  std::string* sink_ = nullptr;
  std::size_t sink_limit_ = 0;
  Console* con_ = nullptr;
  bool err_ = false;
  bool kept_ = false;
  std::size_t cap_ = kBlock;  // 1 for the console: every byte goes out at once
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  int dir_ = -1;  // for a temporary file: its folder, its name, the target's
  std::string tmp_, leaf_;
  bool has_target_ = false;
  FileId target_;
  const std::vector<FileId>* sources_ = nullptr;
};

// Where a run opens its files. DiskFiles is the real file system; tests and
// the fuzzer use MemoryFiles so that nothing touches the disk. One object
// serves one run: it remembers what the run has read and written, so that
// no output replaces a source and no source reads the run's own output.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null: does not open, or is an output of this run.
  virtual std::unique_ptr<SourceFile> open_source(const std::string& name) = 0;
  // Null: cannot be created, or is (a regular file that is) a source or
  // another output of this run.
  virtual std::unique_ptr<OutFile> create_output(const std::string& name) = 0;
  // Before anything is opened: true when an output named `out` would write
  // the file named `in` (links and "./" included; an identity that cannot be
  // found counts as the same file; devices and pipes never clash).
  virtual bool same_file(const std::string& out, const std::string& in) = 0;
  virtual bool exists(const std::string& name) = 0;
  // The file that `name` names when the letter case of its last component is
  // ignored: the name itself when it is a file, else the first such file in
  // byte order of names; "" when there is none. `dir` ("" for the working
  // folder) is put before `name`.
  virtual std::string find_nocase(const std::string& dir, const std::string& name) = 0;
  // True when `name` is the file that the stream `fp` writes.
  virtual bool is_stream(const std::string& name, std::FILE* fp) = 0;
};

// A closed standard input, output or error would give its number to the
// first file opened, and the console text would land in it: each is opened
// on /dev/null instead (standard output on /dev/full, so that its loss is
// still reported). For the executable, before anything else.
void keep_standard_streams_open();

class DiskFiles : public FileSystem {
 public:
  std::unique_ptr<SourceFile> open_source(const std::string& name) override;
  std::unique_ptr<OutFile> create_output(const std::string& name) override;
  bool same_file(const std::string& out, const std::string& in) override;
  bool exists(const std::string& name) override;
  std::string find_nocase(const std::string& dir, const std::string& name) override;
  bool is_stream(const std::string& name, std::FILE* fp) override;

 private:
  std::vector<FileId> read_;     // every source opened
  std::vector<FileId> written_;  // the temporary files of the outputs
  std::vector<FileId> targets_;  // the files that they will replace
  unsigned serial_ = 0;
};

class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;                 // sources in, outputs out
  std::set<std::string> created;                            // names opened as outputs
  std::size_t output_limit = static_cast<std::size_t>(-1);  // bytes per output, as a disk size
  std::unique_ptr<SourceFile> open_source(const std::string& name) override;
  std::unique_ptr<OutFile> create_output(const std::string& name) override;
  bool same_file(const std::string& out, const std::string& in) override { return out == in; }
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  std::string find_nocase(const std::string& dir, const std::string& name) override;
  bool is_stream(const std::string&, std::FILE*) override { return false; }

 private:
  std::vector<std::string> read_, written_;
};

// Console text: to a stdio stream, or appended to a string. `say` is the
// run's standard output (banner, warnings, PRINT, the error count); `say_err`
// is standard error, which a run with only the base arguments never uses.
// `diagnostics`, when set, receives every diagnostic of the run, with or
// without -e.
struct Console {
  std::FILE* fp = stdout;
  std::string* capture = nullptr;
  std::FILE* err_fp = stderr;
  std::string* err_capture = nullptr;
  std::vector<Diagnostic>* diagnostics = nullptr;
  void say(std::string_view s) {
    if (capture)
      capture->append(s);
    else if (fp)
      std::fwrite(s.data(), 1, s.size(), fp);
  }
  void say_err(std::string_view s) {
    if (err_capture) {
      err_capture->append(s);
    } else if (err_fp) {
      if (fp) std::fflush(fp);  // what was said before comes first on a shared terminal or file
      std::fwrite(s.data(), 1, s.size(), err_fp);
    }
  }
  // False when standard output could not take everything said.
  bool flushed() {
    if (capture || !fp) return true;
    return std::fflush(fp) == 0 && !std::ferror(fp);
  }
};

// ---------------------------------------------------------------- hex file
constexpr int HEX_RECORD_MAX = 32;

// Fatal messages that more than one file raises.
constexpr const char* DISK_FULL = "Disk or Directory Full";
constexpr const char* LISTING_DID_NOT_OPEN = "Listing File Did Not Open";
constexpr const char* OBJECT_DID_NOT_OPEN = "Object File Did Not Open";
constexpr const char* BINARY_DID_NOT_OPEN = "Binary File Did Not Open";
constexpr const char* DEPS_DID_NOT_OPEN = "Dependency File Did Not Open";

// Closes `f` and moves it into place: fatal `did_not_open` when its target
// was read as a source (and so kept), DISK_FULL when writing failed.
void close_output(std::unique_ptr<OutFile>& f, const char* did_not_open);

// Intel HEX writer: data records of up to 32 bytes, type 00 and 01 only.
class HexWriter {
 public:
  bool is_open() const { return hex != nullptr; }
  const OutFile* file() const { return hex.get(); }
  void attach(std::unique_ptr<OutFile> f) { hex = std::move(f); }
  void hputc(unsigned c);
  void hseek(u16 a);
  void hclose();

 private:
  void record(unsigned typ);
  std::unique_ptr<OutFile> hex;
  u16 buf[HEX_RECORD_MAX] = {};
  u16 cnt = 0;
  u16 addr = 0;
  u16 sum = 0;
};

// ---------------------------------------------------------------- macros
// macros.cpp: definitions recorded as text, and expansions read as inputs.
constexpr int MAX_EXPANSIONS = 64;                 // expansions open at once
constexpr unsigned long MAX_EXPANDED = 1ul << 24;  // expanded lines in one pass

// The words of the macro language (MW_...), looked up only where no
// instruction or directive matched, so that none of them is reserved.
enum MacroWord : u16 { MW_ENDM = 1, MW_EXITM, MW_IRP, MW_IRPC, MW_LOCAL, MW_MACRO, MW_REPT };
const OPCODE* find_macro_word(std::string_view nam);

// A recorded body: its lines, each ending in '\n', and where in them a
// parameter or local name stands (with the `&` joined to it), in order.
struct MacroBody {
  struct Cut {
    std::uint32_t from, to;  // the text [from, to) is replaced
    std::uint32_t name;      // by the value of names[name]
  };
  std::string text;
  std::vector<Cut> cuts;
  std::vector<std::string> names;  // the parameters, then the LOCAL names
  std::size_t nparams = 0;
  unsigned prologue = 0;       // leading body lines in which LOCAL may stand
  std::string file;            // where the body was written, for -e
  std::vector<unsigned> line;  // the line in `file` of each body line
};

// One input of the reader: a source file, or an expansion of a macro or of a
// REPT, IRP or IRPC block, which repeats `count` times.
enum InputKind : unsigned char { INPUT_FILE, INPUT_MACRO, INPUT_REPT, INPUT_IRP, INPUT_IRPC };
struct Input {
  InputKind kind = INPUT_FILE;
  std::unique_ptr<SourceFile> src;
  // expansions only
  std::shared_ptr<const MacroBody> body;
  std::string name;               // the macro's name, for messages
  std::vector<std::string> args;  // a macro's arguments; the items of IRP and IRPC
  std::vector<std::string> locals;
  std::size_t iter = 0, count = 0;
  int ifbase = 0;        // ifsp when the expansion began
  unsigned line_no = 0;  // body line of the current repetition, from 1
};

// ---------------------------------------------------------------- binary image
// The bytes of the program in address order, from the lowest address that
// receives a byte to the highest, gaps filled with `fill`; where two
// statements write one address the later byte stands.
class BinaryWriter {
 public:
  bool is_open() const { return bin != nullptr; }
  const OutFile* file() const { return bin.get(); }
  void attach(std::unique_ptr<OutFile> f, unsigned fill_byte);
  void put(unsigned c) {
    if (!bin) return;
    image[addr] = static_cast<unsigned char>(c);
    used[addr] = 1;
    if (addr < lo) lo = addr;
    if (addr > hi) hi = addr;
    addr = static_cast<u16>(addr + 1);
  }
  void seek(u16 a) { addr = a; }
  void bclose();

 private:
  std::unique_ptr<OutFile> bin;
  std::vector<unsigned char> image, used;  // 64K each while open
  unsigned fill = 0xFF;
  u16 addr = 0;
  unsigned lo = 0x10000, hi = 0;
};

// The object bytes of pass 2, fanned out to every object writer in use:
// `seek` moves the load address (ORG, DS), `set_start` gives END's start
// address, which only the HEX file records.
struct ObjectSink {
  HexWriter hex;
  BinaryWriter bin;
  void put(unsigned c) {
    hex.hputc(c);
    bin.put(c);
  }
  void seek(u16 a) {
    hex.hseek(a);
    bin.seek(a);
  }
  void set_start(u16 a) { hex.hseek(a); }
};

// ---------------------------------------------------------------- options
// The command line, read left to right by one table of options (options.cpp).
// The base rules stay: -l and -o take their value attached (-lprog.lst) or
// as the next argument whatever it holds; anything unknown is "Illegal Option
// Ignored"; an option that ends the line without its value is ignored with
// a warning; every other argument is the source, the first time.
struct Define {
  std::string name;
  u16 value = 1;
};

struct Options {
  bool errors = false;                    // -e: errors also on standard error
  bool undocumented = false;              // -u: the undocumented instructions
  bool mac = false;                       // --mac: the MAC dialect
  std::vector<std::string> include_dirs;  // -I, in order
  std::vector<Define> defines;            // -D, in order
  unsigned fill = 0xFF;                   // --fill: the binary image's gaps
};

enum OptionKind : unsigned char {
  OPT_LISTING,
  OPT_OBJECT,
  OPT_BINARY,
  OPT_FILL,
  OPT_DEPS,
  OPT_INCLUDE,
  OPT_DEFINE,
  OPT_ERRORS,
  OPT_UNDOCUMENTED,
  OPT_MAC,
  OPT_HELP,
  OPT_VERSION,
};

// One row per option. `letter` is taken in either case (0: long form only);
// `value` names the value in the help text (null: the option takes none);
// `missing` ends the warning for an option that has no value.
struct OptionRow {
  char letter;
  const char* name;
  const char* value;
  const char* missing;
  OptionKind what;
  const char* help;
};
extern const OptionRow* const option_begin;
extern const OptionRow* const option_end;

// One argument's effect, in the order given; files are opened in this order.
struct Action {
  enum What { WARN, FATAL, LISTING, OBJECT, BINARY, DEPS, SOURCE, EXTRA_SOURCE } what;
  std::string name;  // the file, or the message for WARN and FATAL
};

struct CommandLine {
  Options opts;
  std::vector<Action> plan;
  bool help = false;  // --help or --version met: nothing else is done
  bool version = false;
};

CommandLine read_args(const std::vector<std::string>& args);
// The head of an option's help line: "-l FILE, --listing=FILE".
std::string option_head(const OptionRow& row);
std::string help_text();
std::string version_text();
// A number in the assembler's own syntax (12, 0FFH, 101B, 17Q, 17O, 12D),
// modulo 10000H as in a source; false when `s` is not one.
bool parse_number(std::string_view s, u16& v);
// A name that a label or SET could define: false for registers, operator
// words, "$" and names that the source could not write.
bool valid_symbol_name(std::string_view s);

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
  std::unique_ptr<SourceFile> open_include(const std::string& name, bool library = false);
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

// ---------------------------------------------------------------- in memory
// One run with every file in memory: the tests, the fuzzer and the browser
// build all assemble through here, so they see exactly what the command line
// does. `args` is the command line after the program name.
struct Request {
  std::map<std::string, std::string> files;  // name -> contents
  std::vector<std::string> args;
};

struct Result {
  int status = 0;
  std::string console;                         // standard output: banner, warnings, count
  std::string err;                             // standard error
  std::map<std::string, std::string> outputs;  // every file the run wrote, by name
  std::vector<Diagnostic> diagnostics;         // the run's errors, with or without -e
};

Result assemble(const Request& req);
// The same on a file system the caller prepared (the fuzzer limits what
// INCL may open); its files are left as the run leaves them. Without
// `collect`, no diagnostics are gathered, as in the executable.
Result assemble(MemoryFiles& fs, const std::vector<std::string>& args, bool collect = true);

// Character classes of words: `isalph` starts a word, `isalpnum` continues
// one. Bytes outside 0x21-0x7E are in no class.
constexpr bool isalph(int c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x23 && c <= 0x26) || c == '!' || c == '.' || c == ':' ||
         c == '?';
}
constexpr bool isnum(int c) { return c >= '0' && c <= '9'; }
constexpr bool ishex(int c) { return isnum(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
constexpr bool isalpnum(int c) { return isalph(c) || isnum(c); }

}  // namespace morvik
