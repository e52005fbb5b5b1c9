// Generator of 8085 assembly programs for the benchmark.
//
//   morvik_gen --lines N [--seed S]              a program of N lines
//   morvik_gen [--labels-ascending K | --labels-random K] [--seed S]
//                                                K labels in name order or shuffled
//                                                (--lines is then ignored)
//   morvik_gen --macros N [--seed S]             a program of about N lines whose
//                                                macros expand to about 10 N more
//
// The normal program is a block of EQU constants followed by routines built
// from idioms (loops, polling, table jumps, stack juggling, data blocks), so
// that it reads like hand-written code. Output is a pure function of the
// arguments: the random numbers come from splitmix64 and a fixed reduction,
// never from the standard library's distributions, whose results differ
// between libraries. The program assembles without errors: every label is
// unique and defined, every constant is defined before the directives that
// need its value, and the location counter stays inside one 16 KiB window at
// a time, an ORG moving it on to the next window (the windows are reused).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Produces random but valid-looking 8085 source text from a seed. main builds one Generator and
// calls program, labels or macros on it; each appends to out_, which main then writes to stdout in
// one piece. In program, header comes first, then the idiom methods build each routine in memory
// through r_, and commit copies it to out_ only when its line count fits. A label waits in
// pending_ for the next statement to take it. The order of the random draws is part of the result,
// so adding or moving one changes the text that follows.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state moves by a fixed odd step, so it takes all 2^64 values before it repeats; the
    // shifts and multiplications below scramble only the copy that is returned.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1; the bias of the plain modulo is far too small to matter here.
  unsigned below(unsigned n) { return n == 0 ? 0 : unsigned(next() % n); }
  // Both ends are included and lo must not exceed hi: range(1, 3) is 1 + below(3), that is 1, 2 or
  // 3.
  unsigned range(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
  // Takes one draw whatever the percentage; 0 is never true and 100 always is.
  bool chance(unsigned percent) { return below(100) < percent; }
  // N comes from the array itself, so lengthening a table needs no other edit, but it does change
  // which entry a given draw selects.
  template <typename T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Operand shapes of the 80 instructions.
enum class Shape : char {
  none,   // RET
  dest,   // INR r
  src,    // ADD r
  mov,    // MOV r,r
  stack,  // PUSH B/D/H/PSW
  pair,   // INX B/D/H/SP
  bd,     // LDAX B/D
  rst,    // RST 0-7
  mvi,    // MVI r,byte
  imm8,   // ADI byte
  port,   // IN port
  lxi,    // LXI rp,word
  imm16,  // JMP word
};

// len is the whole instruction in bytes, opcode included. op adds it to the routine's size, so a
// wrong value here would put pc_ out of step with the assembler's location counter.
struct Instr {
  const char* name;
  unsigned len;
  Shape shape;
};

using S = Shape;
// Must stay sorted by name, because instr_index searches it by halving. The position of an entry
// is also its index in the used arrays.
constexpr std::array<Instr, 80> kInstrs{{
    {"ACI", 2, S::imm8},   {"ADC", 1, S::src},   {"ADD", 1, S::src},    {"ADI", 2, S::imm8},
    {"ANA", 1, S::src},    {"ANI", 2, S::imm8},  {"CALL", 3, S::imm16}, {"CC", 3, S::imm16},
    {"CM", 3, S::imm16},   {"CMA", 1, S::none},  {"CMC", 1, S::none},   {"CMP", 1, S::src},
    {"CNC", 3, S::imm16},  {"CNZ", 3, S::imm16}, {"CP", 3, S::imm16},   {"CPE", 3, S::imm16},
    {"CPI", 2, S::imm8},   {"CPO", 3, S::imm16}, {"CZ", 3, S::imm16},   {"DAA", 1, S::none},
    {"DAD", 1, S::pair},   {"DCR", 1, S::dest},  {"DCX", 1, S::pair},   {"DI", 1, S::none},
    {"EI", 1, S::none},    {"HLT", 1, S::none},  {"IN", 2, S::port},    {"INR", 1, S::dest},
    {"INX", 1, S::pair},   {"JC", 3, S::imm16},  {"JM", 3, S::imm16},   {"JMP", 3, S::imm16},
    {"JNC", 3, S::imm16},  {"JNZ", 3, S::imm16}, {"JP", 3, S::imm16},   {"JPE", 3, S::imm16},
    {"JPO", 3, S::imm16},  {"JZ", 3, S::imm16},  {"LDA", 3, S::imm16},  {"LDAX", 1, S::bd},
    {"LHLD", 3, S::imm16}, {"LXI", 3, S::lxi},   {"MOV", 1, S::mov},    {"MVI", 2, S::mvi},
    {"NOP", 1, S::none},   {"ORA", 1, S::src},   {"ORI", 2, S::imm8},   {"OUT", 2, S::port},
    {"PCHL", 1, S::none},  {"POP", 1, S::stack}, {"PUSH", 1, S::stack}, {"RAL", 1, S::none},
    {"RAR", 1, S::none},   {"RC", 1, S::none},   {"RET", 1, S::none},   {"RIM", 1, S::none},
    {"RLC", 1, S::none},   {"RM", 1, S::none},   {"RNC", 1, S::none},   {"RNZ", 1, S::none},
    {"RP", 1, S::none},    {"RPE", 1, S::none},  {"RPO", 1, S::none},   {"RRC", 1, S::none},
    {"RST", 1, S::rst},    {"RZ", 1, S::none},   {"SBB", 1, S::src},    {"SBI", 2, S::imm8},
    {"SHLD", 3, S::imm16}, {"SIM", 1, S::none},  {"SPHL", 1, S::none},  {"STA", 3, S::imm16},
    {"STAX", 1, S::bd},    {"STC", 1, S::none},  {"SUB", 1, S::src},    {"SUI", 2, S::imm8},
    {"XCHG", 1, S::none},  {"XRA", 1, S::src},   {"XRI", 2, S::imm8},   {"XTHL", 1, S::none},
}};

// The match is exact, so the name must be in upper case, even for a routine that is printed in
// lower case.
std::size_t instr_index(std::string_view name) {
  auto it = std::lower_bound(kInstrs.begin(), kInstrs.end(), name,
                             [](const Instr& i, std::string_view n) { return i.name < n; });
  // lower_bound gives the first name that is not less than the wanted one, which for an unknown
  // name is a neighbour or the end; hence both tests.
  if (it == kInstrs.end() || it->name != name) {
    std::fprintf(stderr, "morvik_gen: internal error: no instruction %.*s\n", int(name.size()),
                 name.data());
    std::exit(3);
  }
  return std::size_t(it - kInstrs.begin());
}

// Width of a line with tabs expanded to multiples of 8.
std::size_t columns(std::string_view line) {
  std::size_t col = 0;
  // A tab goes to the next multiple of 8, even from a column that already is one. For a tab, MVI,
  // a tab and A,12H the column runs 8, 11, 16, 21.
  for (char c : line) col = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
  return col;
}

// 16 KiB, so four windows cover the 64 KiB address space. It must agree with WINSZ in kConstants,
// which gives the assembler the same number.
constexpr unsigned kWindow = 0x4000;
// Indexed by window_. Entry i has to evaluate to i * kWindow, since org_if_needed prints the name
// but sets pc_ from the product: WIN3 is 3 * 4000H = 0C000H.
constexpr const char* kWindowNames[4] = {"ROMBASE", "WIN1", "WIN2", "WIN3"};

// Words that start routine names; the routine number follows, so no name
// can spell a register, an operator word or a mnemonic.
constexpr const char* kWords[] = {
    "INIT", "GETC",  "PUTC",  "SCAN",  "PARSE", "CONV", "SORT",  "MOVE", "FILL",  "CMPR",
    "CRC",  "TIMER", "KEYB",  "DISP",  "SEND",  "RECV", "ADDW",  "MULT", "DIVD",  "SHIFT",
    "BCD",  "HEX",   "PRINT", "READ",  "WRITE", "SEEK", "FIND",  "TEST", "CHECK", "BLINK",
    "BEEP", "DELAY", "POLL",  "QUEUE", "PUSHQ", "POPQ", "CLEAR", "SWAP", "CLAMP", "ROUND",
};

// Each text ends up behind a semicolon on one line, so it must not hold a newline, or the line
// counts would be wrong.
constexpr const char* kComments[] = {
    "save registers",     "next byte",          "count down",         "loop until done",
    "fetch from table",   "store result",       "point at buffer",    "clear carry",
    "set up pointer",     "test for zero",      "compare with limit", "mask low nibble",
    "send to port",       "read status",        "wait for ready",     "bump the pointer",
    "restore registers",  "return to caller",   "adjust for BCD",     "rotate into carry",
    "double the index",   "word offset",        "skip if no carry",   "high byte first",
    "keep the old value", "update the counter", "scale by two",       "select the entry",
    "done when negative", "odd parity check",   "interrupts off",     "interrupts back on",
    "swap DE and HL",     "top of stack",       "set interrupt mask", "no operation",
    "tail call",          "inline data",        "length of message",  "checksum in A",
};

constexpr const char* kHeadings[] = {
    "reads the next character from the input queue",
    "writes the accumulator to the console",
    "converts a binary value to two hex digits",
    "copies a block of memory",
    "fills a buffer with a constant",
    "scans a table for a matching key",
    "adds two 16-bit words in memory",
    "polls the serial port until a byte arrives",
    "updates the running checksum",
    "dispatches through a jump table",
    "waits for the timer to expire",
    "packs two BCD digits into one byte",
    "saves the machine state on the stack",
    "prints a zero-terminated message",
    "clears the screen and homes the cursor",
    "shifts a 16-bit value left by one bit",
};

// The length of a text is taken as its size in memory, so use one byte per character and never
// both kinds of quote in one text. The apostrophe in one entry forces double quotes, and another
// has semicolons that belong to the string and start no comment.
constexpr const char* kMessages[] = {
    "Ready",
    "Press any key",
    "ERROR: bad checksum",
    "Done.",
    "Memory test OK",
    "Don't panic",
    "Insert disk, then press RETURN",
    "Overflow!",
    "a;b;c",
    "Load address: ",
    "Checksum = ",
    "MORE? (Y/N) ",
    "Bad command",
    "System halted",
    "Copyright notice",
};

// A string operand in whichever quotes the text does not contain.
std::string quoted(std::string_view text) {
  // Single quotes are preferred; double quotes are used only when the text holds an apostrophe.
  char q = text.find('\'') == std::string_view::npos ? '\'' : '"';
  return q + std::string(text) + q;
}

// Global constants, each defined from earlier ones.
constexpr const char* kConstants[][3] = {
    {"ROMBASE", "0000H", "start of the first window"},
    {"WINSZ", "4000H", "size of one memory window"},
    {"WIN1", "ROMBASE+WINSZ", nullptr},
    {"WIN2", "WIN1+WINSZ", nullptr},
    {"WIN3", "WIN2+WINSZ", nullptr},
    {"RAMTOP", "0FFFFH", "last byte of memory"},
    {"STKTOP", "RAMTOP-0FFH", "stack grows down from here"},
    {"VARS", "STKTOP-100H", "variables below the stack"},
    {"SAVESP", "VARS+40H", "saved stack pointer"},
    {"IOBASE", "20H", "parallel port block"},
    {"PORTA", "IOBASE", nullptr},
    {"PORTB", "PORTA+1", nullptr},
    {"PORTC", "PORTA+2", nullptr},
    {"CTRL", "IOBASE+3", "port control word"},
    {"UARTD", "0F0H", "serial data"},
    {"UARTS", "UARTD+1", "serial status"},
    {"TXRDY", "1", nullptr},
    {"RXRDY", "1 SHL 1", nullptr},
    {"BUFSZ", "32", "bytes per buffer"},
    {"BUFSZ2", "BUFSZ*2", nullptr},
    {"MASKLO", "0FH", nullptr},
    {"MASKHI", "MASKLO SHL 4", nullptr},
    {"CR", "0DH", nullptr},
    {"LF", "0AH", nullptr},
    {"ESC", "1BH", nullptr},
    {"SIMMSK", "08H OR 07H", "mask set enable, all masked"},
    {"TICKS", "(1000/4) AND 0FFH", nullptr},
};
// The variables lie two bytes apart from VARS, which works out as 0FE00H, so VAR15 is at 0FE1EH.
// SAVESP is at VARS+40H, so more than 32 variables would run into it.
constexpr unsigned kVars = 16;  // VAR0 .. VAR15
// KON0 is a plain number and each later one is computed from one with a lower number; see header.
constexpr unsigned kKons = 24;  // KON0 .. KON23

// One routine, built in memory so that it can be placed in a window whole.
struct Routine {
  // Holds whole lines, each ended by a newline; emit adds them and keeps the count below in step.
  std::string text;
  long lines = 0;
  // Summed from instruction lengths and from the sizes passed to data; org_if_needed relies on it
  // to keep the routine within one window.
  unsigned size = 0;  // bytes it occupies in memory, DS included
  long max_ref = -1;  // highest routine number it refers to
  std::string name;
  long number = 0;
  bool lower = false;  // mnemonics and registers in lower case
  // Number of the last local label handed out; local counts it up before use, so the first one
  // ends in L1.
  int locals = 0;
  std::string msg, msglen, tbl, buf, lst;  // its own data labels ("" when absent)
  // A power of two, 2, 4 or 8, because jump_table masks the index with tbl_entries - 1. It stays 0
  // when there is no table.
  unsigned tbl_entries = 0;
  // Merged into Generator::used_ by commit, so a routine that is thrown away does not count as
  // having used anything.
  std::array<bool, kInstrs.size()> used{};
  // Filled while the data block is written and passed on by commit, so later routines see only
  // labels that really are in the output.
  std::vector<std::string> data;  // data labels that later routines may use
};

// Meant for one call of program, labels or macros per object: the text, the location counter and
// the random stream carry on from where they were and nothing resets them.
class Generator {
 public:
  // The seed is kept beside the generator because routine names and the shuffle are derived from
  // it directly, without taking draws from rng_.
  explicit Generator(std::uint64_t seed) : rng_(seed), seed_(seed) {}

  void program(long lines);
  void labels(long count, bool shuffled);
  void macros(long lines);
  const std::string& text() const { return out_; }

 private:
  std::string routine_name(long n) const;
  void header(long lines);
  void build_routine(Routine& r, bool tour);
  void commit(const Routine& r);
  void org_if_needed(unsigned size);

  // Statement writers; all of them append to *r_.
  void emit(std::string_view text);
  void op(std::string_view mnemonic, std::string operands = {});
  void comment(std::string_view text) { emit("; " + std::string(text)); }
  // The label is held back so that it shares a line with the next instruction or directive. If one
  // is already waiting, as when a routine opens with an idiom that starts with a loop label, the
  // older one first gets a line of its own.
  void put_label(std::string name) {
    flush_label();
    pending_ = std::move(name);
  }
  void flush_label();
  void data(std::string_view directive, const std::string& operands, unsigned size);

  std::string kw(std::string_view word) const;  // register or operator word
  std::string local();
  std::string call_target();
  std::string data_ref();
  std::string var() { return "VAR" + std::to_string(rng_.below(kVars)); }
  std::string kon() { return "KON" + std::to_string(rng_.below(kKons)); }
  std::string reg8();  // any of B C D E H L M A
  std::string number8(unsigned v);
  std::string imm8();
  std::string imm16();
  std::string port();
  std::string operands_for(const Instr& in);

  // Idioms.
  void loop_alu();
  void skip_if();
  void copy_loop();
  void io_poll();
  void word_math();
  void save_call();
  void bcd();
  void bits();
  void interrupts();
  void cond_call();
  void cond_ret();
  void jump_table();
  void stack_switch();
  void move_regs();
  void inline_data();
  void idle();
  void print_msg();
  void mem16();
  void misc();
  void fill_missing();

  Rng rng_;
  std::uint64_t seed_;
  std::string out_;
  // Lines in out_ so far. Only program keeps it up, by way of header, commit and org_if_needed;
  // labels and macros leave it at 0.
  long lines_ = 0;
  // Address the assembler will have reached after out_. It has to follow every byte and every ORG
  // written, or the window checks fail.
  unsigned pc_ = 0;
  // Index of the current window, 0 to 3; after 3 it goes back to 0.
  unsigned window_ = 0;
  long need_ = 0;  // highest routine number referenced so far; END names 0, START
  // Data labels of the committed routines, oldest first; data_ref draws from the newest 64.
  std::vector<std::string> data_;
  std::array<bool, kInstrs.size()> used_{};
  // The routine being built, set by build_routine and by the stub loop in program. The statement
  // writers, kw and the operand makers that use it have no null check, so they may be called only
  // while it is set.
  Routine* r_ = nullptr;
  // Label waiting for a statement; empty when there is none.
  std::string pending_;
};

// Depends only on the number and the seed, not on the random stream, so a call can name a routine
// before it is built and the name will still match. The number at the end keeps names apart when
// two routines get the same word.
std::string Generator::routine_name(long n) const {
  if (n == 0) return "START";
  std::uint64_t h = std::uint64_t(n) * 0x9E3779B97F4A7C15ULL ^ seed_;
  h ^= h >> 29;
  return kWords[h % std::size(kWords)] + std::to_string(n);
}

// Adds one line per call. The text must not contain a newline, or r_->lines would be too low and
// the program would miss its length.
void Generator::emit(std::string_view text) {
  r_->text.append(text);
  r_->text.push_back('\n');
  ++r_->lines;
}

void Generator::flush_label() {
  if (!pending_.empty()) emit(pending_ + ":");
  pending_.clear();
}

// Writes one instruction and books its bytes and its use. The mnemonic is given in upper case and
// lowered here if the routine asks for it; the operands are copied as they are, so callers pass
// register names through kw first.
void Generator::op(std::string_view mnemonic, std::string operands) {
  std::size_t i = instr_index(mnemonic);
  r_->used[i] = true;
  r_->size += kInstrs[i].len;
  std::string line;
  if (!pending_.empty()) {
    line = pending_;
    if (!rng_.chance(10)) line += ':';  // a label in column 1 needs no colon
    pending_.clear();
  }
  line += '\t';
  // Setting bit 20H turns an upper-case ASCII letter into lower case: M is 4DH and becomes 6DH.
  // Mnemonics are letters only, so nothing else is affected.
  for (char c : mnemonic) line += r_->lower ? char(c | 0x20) : c;
  if (!operands.empty()) line += '\t' + operands;
  if (rng_.chance(50)) {
    // Lines comments up at column 32 for typical widths: from column 21 two tabs lead to 24 and
    // then 32, while from column 26 one tab is enough.
    line += columns(line) < 24 ? "\t\t; " : "\t; ";
    line += rng_.pick(kComments);
  }
  emit(line);
}

// The operands are not parsed, so the caller must pass the exact number of bytes they occupy. A
// wrong size would shift pc_ for everything after it.
void Generator::data(std::string_view directive, const std::string& operands, unsigned size) {
  std::string line;
  if (!pending_.empty()) line = pending_ + (rng_.chance(10) ? "" : ":");
  pending_.clear();
  line += '\t';
  line += directive;
  line += '\t' + operands;
  r_->size += size;
  emit(line);
}

// For registers, operator words and directives only. Labels and named constants are not passed
// through it and keep their upper case even in a lower-case routine.
std::string Generator::kw(std::string_view word) const {
  std::string s(word);
  if (r_->lower)
    for (char& c : s) c = char(c | 0x20);
  return s;
}

// The routine name makes the label unique across the program and the count makes it unique within
// the routine, as in GETC7L1. The letter L keeps it clear of the suffixes of the data labels, the
// count and the exit.
std::string Generator::local() { return r_->name + "L" + std::to_string(++r_->locals); }

// A routine not far behind or at most three ahead; those ahead are defined
// later, by their own routine or by a stub at the end.
std::string Generator::call_target() {
  // Cut off at 0, since routine numbers start there. Routine 5 can therefore name 0 to 8, and
  // routine 500 can name 300 to 503; both ranges include the routine itself.
  long lo = std::max(0L, r_->number - 200);
  long n = long(rng_.range(unsigned(lo), unsigned(r_->number + 3)));
  // Without this record a call past the last routine would have no stub and its label would stay
  // undefined.
  r_->max_ref = std::max(r_->max_ref, n);
  return routine_name(n);
}

// A data label of this routine or of an earlier one, or a variable.
std::string Generator::data_ref() {
  // One draw serves the whole chain, so a missing label leaves its share to the next test. With
  // buf and lst present the split is 4, 2, 2 and 2 in ten; without buf, lst gets 6 in ten.
  unsigned k = rng_.below(10);
  if (k < 4 && !r_->buf.empty()) return r_->buf;
  if (k < 6 && !r_->lst.empty()) return r_->lst;
  // data_ holds committed routines only, so these labels stand earlier in the text, whereas buf
  // and lst above are references forward to the routine's own data block.
  if (k < 8 && !data_.empty())
    return data_[data_.size() - 1 - rng_.below(std::min<unsigned>(64, unsigned(data_.size())))];
  return var();
}

std::string Generator::reg8() {
  static constexpr const char* regs[] = {"B", "C", "D", "E", "H", "L", "M", "A"};
  return kw(rng_.pick(regs));
}

// Spells v, which must be 0 to 255, in a random base. For 10 the results are 10, 00001010B, 12Q or
// 12O, and 00AH; the extra leading zero makes a hex number start with a digit, so that it cannot
// be read as a name.
std::string Generator::number8(unsigned v) {
  char b[16];
  switch (rng_.below(6)) {
    case 0:
    case 1: std::snprintf(b, sizeof b, "%u", v); break;
    case 2: {
      std::string s;
      // From bit 7 down to bit 0, so there are eight digits whatever the value.
      for (int i = 7; i >= 0; --i) s += char('0' + ((v >> i) & 1));
      return s + "B";
    }
    case 3: std::snprintf(b, sizeof b, "%o%c", v, rng_.chance(50) ? 'Q' : 'O'); break;
    default: std::snprintf(b, sizeof b, r_->lower ? "0%02xh" : "0%02XH", v);
  }
  return b;
}

// An expression whose value fits in a byte (or is -256..-1, which also does).
std::string Generator::imm8() {
  switch (rng_.below(16)) {
    case 0: return number8(rng_.below(256));
    case 1: return number8(rng_.below(64));
    case 2: return number8(rng_.below(16));
    // The characters from 0 to z do not include the apostrophe, so the quotes around the letter
    // stay balanced.
    case 3: return std::string("'") + char(rng_.range('0', 'z')) + "'";
    // Stops at Y so that adding 1 gives a letter, Z at most.
    case 4: return std::string("'") + char(rng_.range('A', 'Y')) + "'+1";
    // An address does not fit in a byte, so LOW, and HIGH in the next case, cut one out. The
    // routine named may come later in the text, which makes this a forward reference.
    case 5: return kw("LOW") + " " + call_target();
    case 6: return kw("HIGH") + "(" + data_ref() + ")";
    case 7: {
      static constexpr const char* names[] = {"MASKLO", "MASKHI", "CR",     "LF",    "ESC",
                                              "TXRDY",  "RXRDY",  "SIMMSK", "TICKS", "BUFSZ"};
      return rng_.pick(names);
    }
    // The divisor is 1, 2, 4, 8 or 16, so with BUFSZ at 32 the value is between 2 and 32.
    case 8: return "BUFSZ/" + std::to_string(1u << rng_.below(5));
    case 9: return "-" + std::to_string(rng_.range(1, 128));
    case 10: return "(" + kw("NOT") + " 0) " + kw("AND") + " 7FH";
    case 11: return std::to_string(rng_.range(10, 250)) + " " + kw("MOD") + " 7";
    case 12: return "1 " + kw("SHL") + " " + std::to_string(rng_.below(8));
    // The shift stops at 7, which gives 128; a shift of 8 would need a ninth bit.
    case 13: return kw("LOW") + "(" + kon() + ")";
    case 14: return "MASKHI " + kw("OR") + " " + std::to_string(rng_.below(16));
    // Multiplication binds tighter than addition, so this is 13 + 20 = 33.
    default: return "CR+LF*2";
  }
}

std::string Generator::imm16() {
  switch (rng_.below(10)) {
    case 0: return kon();
    case 1: return kon() + "+" + std::to_string(rng_.range(1, 99));
    case 2: return var();
    case 3: return data_ref();
    case 4: return call_target();
    case 5: {
      char b[16];
      std::snprintf(b, sizeof b, "0%04XH", rng_.below(0x10000));
      return b;
    }
    case 6: return std::to_string(rng_.below(65536));
    // BUFSZ2 is 64, so the values run from 64 to 4096.
    case 7: return "BUFSZ2*" + std::to_string(rng_.range(1, 64));
    // Counted from the address of the statement itself; 3 is the length of a JMP or LXI, so the
    // smallest offset points just past it.
    case 8: return "$+" + std::to_string(rng_.range(3, 40));
    default: return "STKTOP-" + std::to_string(rng_.range(2, 64));
  }
}

std::string Generator::port() {
  static constexpr const char* ports[] = {"PORTA", "PORTB", "PORTC",    "CTRL",
                                          "UARTD", "UARTS", "IOBASE+4", "0FEH"};
  return rng_.pick(ports);
}

// Valid operands for any instruction.
std::string Generator::operands_for(const Instr& in) {
  static constexpr const char* stack[] = {"B", "D", "H", "PSW"};
  static constexpr const char* pairs[] = {"B", "D", "H", "SP"};
  static constexpr const char* bd[] = {"B", "D"};
  switch (in.shape) {
    case S::none: return {};
    case S::dest:
    case S::src: return reg8();
    case S::mov: {
      std::string d = reg8(), s = reg8();
      // The comparison uses kw("M") because reg8 has already applied the routine's case. The code
      // that MOV M,M would have belongs to HLT.
      if (d == kw("M") && s == d) s = kw("A");  // MOV M,M does not exist
      return d + "," + s;
    }
    case S::stack: return kw(rng_.pick(stack));
    case S::pair: return kw(rng_.pick(pairs));
    case S::bd: return kw(rng_.pick(bd));
    case S::rst: return std::to_string(rng_.below(8));
    case S::mvi: return reg8() + "," + imm8();
    case S::imm8: return imm8();
    case S::port: return port();
    case S::lxi: return kw(rng_.pick(pairs)) + "," + imm16();
    case S::imm16: return imm16();
  }
  // Reached by none of the shapes, each of which returns above; it gives the function a value on
  // every path.
  return {};
}

// ---------------------------------------------------------------- idioms

void Generator::loop_alu() {
  static constexpr const char* alu[] = {"ADD", "ADC", "SUB", "SBB", "ANA", "ORA", "XRA", "CMP"};
  // B is left out because it counts the loop, and H and L because they hold the pointer.
  static constexpr const char* srcs[] = {"C", "D", "E", "A"};
  // The name is taken first, since it is needed both for the label and for the jump back to it.
  std::string loop = local();
  op("LXI", kw("H") + "," + data_ref());
  op("MVI", kw("B") + "," + std::to_string(rng_.range(2, 40)));
  put_label(loop);
  op("MOV", kw("A") + "," + kw("M"));
  op(rng_.pick(alu), kw(rng_.pick(srcs)));
  op("MOV", kw("M") + "," + kw("A"));
  op("INX", kw("H"));
  op("DCR", kw("B"));
  op("JNZ", loop);
}

void Generator::skip_if() {
  static constexpr const char* jcc[] = {"JC", "JNC", "JZ", "JNZ", "JM", "JP", "JPE", "JPO"};
  static constexpr const char* alui[] = {"ADI", "ACI", "SUI", "SBI", "ANI", "ORI", "XRI"};
  std::string skip = local();
  op("CPI", imm8());
  op(rng_.pick(jcc), skip);
  op(rng_.pick(alui), imm8());
  if (rng_.chance(30)) op(rng_.pick(alui), imm8());
  // Both branches below write an instruction, so the label has a statement to sit on.
  put_label(skip);
  if (rng_.chance(50))
    op("STA", rng_.chance(50) ? var() : data_ref());
  else
    op("MOV", kw("M") + "," + kw("A"));
}

// BC and DE are the two pointers because LDAX and STAX accept no other pair. That takes up B to E,
// so L does the counting.
void Generator::copy_loop() {
  std::string loop = local();
  op("LXI", kw("B") + "," + data_ref());
  op("LXI", kw("D") + "," + data_ref());
  op("MVI", kw("L") + "," + (rng_.chance(50) ? std::string("BUFSZ") : imm8()));
  put_label(loop);
  op("LDAX", kw("B"));
  op("STAX", kw("D"));
  op("INX", kw("B"));
  op("INX", kw("D"));
  op("DCR", kw("L"));
  op("JNZ", loop);
}

void Generator::io_poll() {
  std::string wait = local();
  put_label(wait);
  op("IN", "UARTS");
  // RXRDY is 1 SHL 1, or 2. The AND leaves zero while that status bit is clear, and the JZ then
  // goes back to read the port again.
  op("ANI", "RXRDY");
  op("JZ", wait);
  op("IN", "UARTD");
  op("ANI", "7FH");
  op("OUT", port());
  if (rng_.chance(60)) {
    op("MVI", kw("A") + "," + imm8());
    op("OUT", "CTRL");
  }
}

void Generator::word_math() {
  op("LHLD", var());
  op("LXI", kw("D") + "," + imm16());
  op("DAD", kw("D"));
  op("SHLD", var());
  if (rng_.chance(60)) {
    op("XCHG");
    op("DAD", kw("H"));
    op("DCX", kw("H"));
    op("INX", kw("D"));
  }
  if (rng_.chance(40)) op("DAD", kw("B"));
  if (rng_.chance(30)) {
    // The 8085 has no instruction that copies SP to HL, so zero is loaded and SP added to it.
    op("LXI", kw("H") + ",0");
    op("DAD", kw("SP"));
    op(rng_.chance(50) ? "INX" : "DCX", kw("SP"));
  }
}

void Generator::save_call() {
  static constexpr const char* pairs[] = {"B", "D", "H", "PSW"};
  // The first n pairs are saved and then restored backwards, as a stack requires: for 3 the pushes
  // are B, D, H and the pops H, D, B.
  unsigned n = rng_.range(1, 4);
  for (unsigned i = 0; i < n; ++i) op("PUSH", kw(pairs[i]));
  op("CALL", call_target());
  // The test comes before the decrement, so the unsigned index runs from n - 1 to 0 without the
  // loop ever testing for a negative value.
  for (unsigned i = n; i-- > 0;) op("POP", kw(pairs[i]));
}

void Generator::bcd() {
  // Drawn once and kept, so that the result goes back to the variable it came from; a second call
  // of var could name another.
  std::string v = var();
  op("LDA", v);
  op("ADI", imm8());
  op("DAA");
  op("STA", v);
  op("MOV", kw("A") + "," + kw(rng_.chance(50) ? "B" : "C"));
  // Adds the carry of the first DAA to the next pair of digits. STA and MOV leave the flags alone,
  // so the carry is still there.
  op("ACI", "0");
  op("DAA");
  if (rng_.chance(50)) {
    op("SBI", "1");
    op("SBB", reg8());
  }
}

void Generator::bits() {
  static constexpr const char* rot[] = {"RLC", "RRC", "RAL", "RAR"};
  op("MOV", kw("A") + "," + kw(rng_.chance(50) ? "E" : "M"));
  for (unsigned i = rng_.range(1, 4); i > 0; --i) op(rng_.pick(rot));
  if (rng_.chance(50)) op("STC");
  if (rng_.chance(50)) op("CMC");
  if (rng_.chance(50)) op("CMA");
  // ANDing A with itself keeps its value, sets the zero and sign flags from it and clears the
  // carry; the rotates and CMA do not set zero or sign.
  op("ANA", kw("A"));
}

void Generator::interrupts() {
  // The mask is changed between DI and EI, so no maskable interrupt comes in halfway. SIMMSK is
  // 0FH, so A holds 0FH when SIM runs, whatever RIM read.
  op("DI");
  op("RIM");
  op("ANI", "MASKLO");
  op("ORI", "SIMMSK");
  op("SIM");
  if (rng_.chance(40)) op("RST", std::to_string(rng_.below(8)));
  if (rng_.chance(30)) op("NOP");
  op("EI");
}

void Generator::cond_call() {
  static constexpr const char* ccc[] = {"CC", "CNC", "CZ", "CNZ", "CP", "CM", "CPE", "CPO"};
  // The conditional calls need flags to test: ORA A takes them from A itself, CPI from a
  // comparison.
  if (rng_.chance(50))
    op("ORA", kw("A"));
  else
    op("CPI", imm8());
  for (unsigned i = rng_.range(1, 3); i > 0; --i) op(rng_.pick(ccc), call_target());
}

void Generator::cond_ret() {
  static constexpr const char* rcc[] = {"RC", "RNC", "RZ", "RNZ", "RP", "RM", "RPE", "RPO"};
  op(rng_.chance(50) ? "CPI" : "SUI", imm8());
  op(rng_.pick(rcc));
  if (rng_.chance(40)) {
    op("CMP", reg8());
    op(rng_.pick(rcc));
  }
}

void Generator::jump_table() {
  // A routine without a table gets a copy loop instead, so the idiom can be drawn for any routine.
  if (r_->tbl.empty()) return copy_loop();
  // Keeps the index inside the table: with 8 entries the mask is 7. This works only because the
  // entry count is a power of two.
  op("ANI", std::to_string(r_->tbl_entries - 1));
  op("LXI", kw("H") + "," + r_->tbl);
  op("MOV", kw("E") + "," + kw("A"));
  op("MVI", kw("D") + ",0");
  // DE is added twice because an entry is two bytes long: index 3 gives an offset of 6.
  op("DAD", kw("D"));
  op("DAD", kw("D"));
  // DW stores the low byte first, so E is loaded before D. XCHG then moves the address to HL,
  // where PCHL takes it from.
  op("MOV", kw("E") + "," + kw("M"));
  op("INX", kw("H"));
  op("MOV", kw("D") + "," + kw("M"));
  op("XCHG");
  op("PCHL");
}

void Generator::stack_switch() {
  // SP is reached through HL, saved in SAVESP and put back by LHLD and SPHL after the call has run
  // on the other stack.
  op("LXI", kw("H") + ",0");
  op("DAD", kw("SP"));
  op("SHLD", "SAVESP");
  op("LXI", kw("SP") + ",STKTOP");
  op("CALL", call_target());
  op("LHLD", "SAVESP");
  op("SPHL");
  if (rng_.chance(50)) {
    // XTHL swaps HL with the top of the stack, so the second one undoes the first.
    op("XTHL");
    op("XTHL");
  }
}

void Generator::move_regs() {
  for (unsigned i = rng_.range(3, 7); i > 0; --i) {
    switch (rng_.below(5)) {
      // Two of the five values lead to MOV, which makes it twice as frequent as each of the other
      // three.
      case 0:
      case 1: op("MOV", operands_for(kInstrs[instr_index("MOV")])); break;
      case 2: op("MVI", reg8() + "," + imm8()); break;
      case 3: op("INR", reg8()); break;
      default: op("DCR", reg8()); break;
    }
  }
}

void Generator::inline_data() {
  std::string over = local();
  // Copied once, because the DB, its size and the offset in the LXI below must all come from the
  // same message.
  std::string text = rng_.pick(kMessages);
  op("JMP", over);
  data(kw("DB"), quoted(text) + ",0", unsigned(text.size()) + 1);
  put_label(over);
  // The label stands right behind the string, so going back by its length plus the zero byte gives
  // its start. For "Done." that is 5 + 1, or 6.
  op("LXI", kw("H") + "," + over + "-" + std::to_string(text.size() + 1));
}

void Generator::idle() {
  std::string wait = local();
  put_label(wait);
  // A halted processor needs an interrupt to go on, so they are switched on before HLT.
  op("EI");
  op("HLT");
  op("LDA", var());
  op("ORA", kw("A"));
  op("JZ", wait);
}

void Generator::print_msg() {
  // Falls back on some other data label or a variable when the routine has no message of its own.
  std::string msg = !r_->msg.empty() ? r_->msg : data_ref();
  std::string loop = local(), done = local();
  op("LXI", kw("H") + "," + msg);
  put_label(loop);
  op("MOV", kw("A") + "," + kw("M"));
  op("ORA", kw("A"));
  op("JZ", done);
  op("OUT", "UARTD");
  op("INX", kw("H"));
  op("JMP", loop);
  put_label(done);
  if (!r_->msglen.empty())
    op("MVI", kw("C") + "," + r_->msglen);
  else
    op("MVI", kw("C") + "," + imm8());
}

void Generator::mem16() {
  switch (rng_.below(4)) {
    case 0: op("LDA", data_ref()); break;
    // The variables are words with the low byte first, so +1 is the high byte.
    case 1: op("STA", var() + "+1"); break;
    case 2: op("LHLD", data_ref()); break;
    default: op("SHLD", var()); break;
  }
  if (rng_.chance(50)) op("MVI", reg8() + "," + imm8());
}

void Generator::misc() {
  for (unsigned i = rng_.range(1, 3); i > 0; --i) {
    // Any of the 80 instructions may come up, returns and halts among them; the operands are
    // valid, but the sequence has no purpose.
    const Instr& in = kInstrs[rng_.below(kInstrs.size())];
    op(in.name, operands_for(in));
  }
}

// One statement of every instruction not used so far in the program.
void Generator::fill_missing() {
  // Called only for routine 0, after its idioms, so that just the instructions they left out are
  // added as single statements. op marks each one as used in r_.
  for (std::size_t i = 0; i < kInstrs.size(); ++i)
    if (!used_[i] && !r_->used[i]) op(kInstrs[i].name, operands_for(kInstrs[i]));
}

// ---------------------------------------------------------------- layout

void Generator::build_routine(Routine& r, bool tour) {
  // From here to the reset at the end, every statement writer adds to this routine.
  r_ = &r;
  r.name = routine_name(r.number);
  r.lower = !tour && rng_.chance(8);

  // Own data, named before the code so that the code can refer to it.
  if (tour || rng_.chance(40)) r.msg = r.name + "M";
  // The length is computed from the message, so it exists only together with one.
  if (!r.msg.empty() && rng_.chance(50)) r.msglen = r.name + "N";
  if (tour || rng_.chance(25)) {
    r.tbl = r.name + "T";
    r.tbl_entries = 1u << rng_.range(1, 3);
  }
  if (tour || rng_.chance(30)) r.buf = r.name + "B";
  if (tour || rng_.chance(30)) r.lst = r.name + "V";

  emit("");
  emit("; ------------------------------------------------------------");
  emit("; " + r.name + " " + rng_.pick(kHeadings));
  if (rng_.chance(30)) emit(";");
  std::string count = r.name + "C";
  // Zero means that the routine has no count of its own; a real one is 2 to 64.
  unsigned count_value = rng_.chance(30) ? rng_.range(2, 64) : 0;
  bool has_count = count_value != 0;
  // Stands ahead of the code because the DS at the end may use it, and a directive that reserves
  // space needs the value at once.
  if (has_count) emit(count + "\tEQU\t" + std::to_string(count_value));

  // Stays pending, so the name lands on the line of the first statement, which for routine 0 is
  // the LXI that sets the stack pointer.
  put_label(r.name);
  if (tour) op("LXI", kw("SP") + ",STKTOP");
  using Idiom = void (Generator::*)();
  static constexpr Idiom idioms[] = {
      &Generator::loop_alu,     &Generator::skip_if,   &Generator::copy_loop,
      &Generator::io_poll,      &Generator::word_math, &Generator::save_call,
      &Generator::bcd,          &Generator::bits,      &Generator::interrupts,
      &Generator::cond_call,    &Generator::cond_ret,  &Generator::jump_table,
      &Generator::stack_switch, &Generator::move_regs, &Generator::inline_data,
      &Generator::idle,         &Generator::print_msg, &Generator::mem16,
      &Generator::misc,
  };
  std::string exit = r.name + "X";
  if (tour) {
    // Routine 0 runs every idiom once, in table order, so each of them appears in a program that
    // has room for this routine.
    for (Idiom f : idioms) (this->*f)();
  } else {
    for (unsigned n = rng_.range(2, 6); n > 0; --n) {
      if (rng_.chance(15)) {
        // Only the routine's own name can be waiting here, on the first pass, because every idiom
        // ends in a statement. It gets its own line so that the comment comes below it.
        flush_label();
        comment(rng_.pick(kComments));
      }
      (this->*rng_.pick(idioms))();
      if (rng_.chance(15)) op(rng_.chance(50) ? "JZ" : "JC", exit);
      if (rng_.chance(5)) emit("");
    }
  }
  if (has_count) op("MVI", kw("B") + "," + count);
  if (tour) fill_missing();
  // Written for every routine, whether or not a jump or table entry refers to it.
  put_label(exit);
  if (rng_.chance(15))
    op("JMP", call_target());  // tail call
  else
    op("RET");

  // The data block.
  if (!r.msg.empty()) {
    std::string text = rng_.pick(kMessages);
    put_label(r.msg);
    // The three extra bytes are CR, LF and the zero. The EQU below must follow at once, since $ is
    // then the address after them: for "Done." that is 8 bytes, and the length comes to 7 without
    // the zero.
    data(kw("DB"), quoted(text) + ",CR,LF,0", unsigned(text.size()) + 3);
    if (!r.msglen.empty()) emit(r.msglen + "\tEQU\t$-" + r.msg + "-1");
    r.data.push_back(r.msg);
  }
  if (!r.tbl.empty()) {
    std::string items;
    for (unsigned i = 0; i < r.tbl_entries; ++i) {
      if (i) items += ',';
      // Entries 2 and 5 lead to this routine's own exit, the others to routines picked by
      // call_target, which also records them for the stubs.
      items += i % 3 == 2 ? exit : call_target();
    }
    put_label(r.tbl);
    data(kw("DW"), items, 2 * r.tbl_entries);
    r.data.push_back(r.tbl);
  }
  if (!r.lst.empty()) {
    // Each item is one byte, so n is also the size of the DB.
    unsigned n = rng_.range(3, 10);
    std::string items;
    for (unsigned i = 0; i < n; ++i) {
      if (i) items += ',';
      items += imm8();
    }
    put_label(r.lst);
    data(kw("DB"), items, n);
    if (rng_.chance(50)) {
      // Three words, hence the 6 bytes booked below.
      std::string words = kon() + "," + imm16() + ",0";
      data(kw("DW"), words, 6);
    }
    r.data.push_back(r.lst);
  }
  if (!r.buf.empty()) {
    // The value of the operand, repeated here because the generator does not evaluate expressions.
    // If BUFSZ or BUFSZ2 changes in kConstants, these numbers must change with it.
    unsigned size = 0;
    std::string n;
    switch (rng_.below(4)) {
      case 0: n = "BUFSZ", size = 32; break;
      case 1: n = "BUFSZ2", size = 64; break;
      case 2:
        size = rng_.range(4, 128);
        n = std::to_string(size);
        break;
      default:
        if (has_count) {
          n = count, size = count_value;
        } else {
          n = "BUFSZ/2", size = 16;
        }
    }
    put_label(r.buf);
    data(kw("DS"), n, size);
    r.data.push_back(r.buf);
  }
  // pending_ belongs to the Generator, so a label left in it would turn up in the next routine.
  flush_label();
  r_ = nullptr;
}

// Moves to the next window when `size` more bytes would not fit in this one.
void Generator::org_if_needed(unsigned size) {
  unsigned end = (window_ + 1) * kWindow;
  // Must fit strictly below the end: at 3FF0H a size of 0FH stays and 10H moves on. This keeps pc_
  // below 10000H in the last window too. The test is made once, so size itself must be smaller
  // than a window.
  if (pc_ + size < end) return;
  window_ = (window_ + 1) % 4;
  pc_ = window_ * kWindow;
  out_ += "\n; ------------------------------------------------------------ window ";
  out_ += std::to_string(window_) + "\n\tORG\t" + kWindowNames[window_] + "\n";
  // The blank line, the comment and the ORG.
  lines_ += 3;
}

void Generator::commit(const Routine& r) {
  // Comes before the text is added, since it may write an ORG to out_ that has to stand ahead of
  // the routine.
  org_if_needed(r.size);
  out_ += r.text;
  lines_ += r.lines;
  pc_ += r.size;
  need_ = std::max(need_, r.max_ref);
  for (std::size_t i = 0; i < used_.size(); ++i) used_[i] = used_[i] || r.used[i];
  data_.insert(data_.end(), r.data.begin(), r.data.end());
}

void Generator::header(long lines) {
  out_ += "; Benchmark program for the 8085 assembler: " + std::to_string(lines) + " lines, seed " +
          std::to_string(seed_) + ".\n;\n; ---- constants\n";
  for (const auto& c : kConstants) {
    out_ += std::string(c[0]) + "\tEQU\t" + c[1];
    if (c[2]) out_ += std::string("\t\t; ") + c[2];
    out_ += '\n';
  }
  out_ += "\n; ---- variables, one word each\nVAR0\tEQU\tVARS\n";
  for (unsigned i = 1; i < kVars; ++i)
    out_ += "VAR" + std::to_string(i) + "\tEQU\tVAR" + std::to_string(i - 1) + "+2\n";
  // Constants derived from earlier ones by varied expressions.
  out_ += "\n; ---- derived constants\nKON0\tEQU\t" + std::to_string(rng_.range(1, 999)) + "\n";
  static constexpr const char* ops[] = {"+", "-", "*", " AND ", " OR ", " XOR ", " SHL "};
  // The operand is drawn from the constants below i, so it is defined before it is used and there
  // are no cycles.
  for (unsigned i = 1; i < kKons; ++i) {
    std::string a = "KON" + std::to_string(rng_.below(i));
    std::string op = rng_.pick(ops);
    std::string b =
        op == " SHL " ? std::to_string(rng_.range(1, 4)) : std::to_string(rng_.range(1, 4000));
    out_ += "KON" + std::to_string(i) + "\tEQU\t" + a + op + b;
    if (rng_.chance(30)) out_ += "\t; from " + a;
    out_ += '\n';
  }
  out_ += "\n\tORG\tROMBASE\n";
  // Sets the count from the text itself, so the lines above can be edited without keeping a tally.
  lines_ = long(std::count(out_.begin(), out_.end(), '\n'));
}

void Generator::program(long lines) {
  header(lines);
  // At most three stubs can follow, as call_target looks three ahead. With two window changes of
  // three lines each, the blank line and END that makes 11, so 20 leaves some slack.
  constexpr long reserve = 20;  // room for the stubs and END
  long number = 0;
  for (;; ++number) {
    Routine r;
    r.number = number;
    build_routine(r, number == 0);
    // The length is known only after building, so the first routine that does not fit is dropped.
    // It never reached commit, so its labels, references and used marks leave no trace.
    if (lines_ + r.lines + reserve > lines) break;
    commit(r);
  }
  // Routines referred to ahead of the last one get a stub each.
  for (; number <= need_; ++number) {
    Routine r;
    r.number = number;
    r_ = &r;
    r.name = routine_name(number);
    put_label(r.name);
    op("RET");
    r_ = nullptr;
    commit(r);
  }
  // A report on stderr only; the program is written all the same. Programs of 200 lines or fewer
  // are not checked.
  for (std::size_t i = 0; i < used_.size(); ++i)
    if (!used_[i] && lines > 200)
      std::fprintf(stderr, "morvik_gen: instruction %s not used\n", kInstrs[i].name);
  out_ += "\n";
  ++lines_;
  // Fills up with comment lines to one short of the target, which leaves the last line for END.
  while (lines_ < lines - 1) {
    out_ += lines_ % 2 ? ";\n" : "; end of program\n";
    ++lines_;
  }
  out_ += "\tEND\tSTART\n";
}

// K labels named L000001.. in name order or shuffled, each on a NOP, with a
// jump or call to a random one of them after every eighth.
void Generator::labels(long count, bool shuffled) {
  // Leading zeros make name order the same as number order. Six digits are the minimum; a count of
  // 1000000 needs seven, so the first label becomes L0000001.
  int width = std::max(6, int(std::to_string(count).size()));
  std::vector<long> order;
  for (long i = 1; i <= count; ++i) order.push_back(i);
  Rng shuffle(seed_ ^ 0x5DEECE66DULL);  // its own stream: the references stay the same
  // Goes from the last place down and swaps each with a random place at or before it, so order
  // remains a permutation and no label is lost or defined twice.
  if (shuffled)
    for (std::size_t i = order.size(); i > 1; --i)
      std::swap(order[i - 1], order[shuffle.below(unsigned(i))]);
  out_ += "; Symbol table benchmark: " + std::to_string(count) + " labels in " +
          (shuffled ? "random" : "ascending") + " order, seed " + std::to_string(seed_) +
          ".\n\tORG\t0\n";
  auto name = [width](long n) {
    std::string digits = std::to_string(n);
    return "L" + std::string(std::size_t(width) - digits.size(), '0') + digits;
  };
  for (long i = 0; i < count; ++i) {
    // True for i = 7, 15, 23 and so on, when a three-byte jump or call follows the NOP.
    bool ref = i % 8 == 7;
    // Asks for all four bytes at once, so that the NOP and its jump land in the same window. As in
    // org_if_needed, the end itself is not reached.
    if (pc_ + (ref ? 4 : 1) >= (window_ + 1) * kWindow) {
      window_ = (window_ + 1) % 4;
      pc_ = window_ * kWindow;
      out_ += "\tORG\t" + std::to_string(pc_) + "\n";
    }
    out_ += name(order[std::size_t(i)]) + ":\tNOP\n";
    ++pc_;
    if (ref) {
      out_ += i % 16 == 7 ? "\tJMP\t" : "\tCALL\t";
      // below starts at 0 and the labels at 1, hence the + 1. Every label is defined somewhere, so
      // any of them may be named, earlier or later.
      out_ += name(long(rng_.below(unsigned(count))) + 1) + "\n";
      pc_ += 3;
    }
  }
  out_ += "\tEND\n";
}

// A macro library (parameters, LOCAL, IRP inside macros, macros calling
// macros) and about `lines` lines of calls, REPT and IRP blocks and plain
// instructions. Each kind of statement expands to a fixed number of lines,
// about 10 per source line on average.
void Generator::macros(long lines) {
  // One TASK grows to 25 instructions: 4 pushes, 3 for DELAY, 9 for COPY, 5 for SEND and 4 pops.
  // The loop labels are LOCAL because the macros are called many times and a fixed name would be
  // defined twice.
  out_ += "; Macro benchmark: about " + std::to_string(lines) + " lines, seed " +
          std::to_string(seed_) +
          ".\n"
          "UDATA\tEQU\t10H\nUSTAT\tEQU\t11H\n"
          "PUSHALL\tMACRO\n\tIRP\tR,<PSW,B,D,H>\n\tPUSH\tR\n\tENDM\n\tENDM\n"
          "POPALL\tMACRO\n\tIRP\tR,<H,D,B,PSW>\n\tPOP\tR\n\tENDM\n\tENDM\n"
          "DELAY\tMACRO\tN\n\tLOCAL\tLOOP\n\tMVI\tB,N\nLOOP:\tDCR\tB\n\tJNZ\tLOOP\n\tENDM\n"
          "COPY\tMACRO\tSRC,DST,LEN\n\tLOCAL\tNEXT\n\tLXI\tH,SRC\n\tLXI\tD,DST\n"
          "\tMVI\tC,LEN\nNEXT:\tMOV\tA,M\n\tSTAX\tD\n\tINX\tH\n\tINX\tD\n\tDCR\tC\n"
          "\tJNZ\tNEXT\t\t; LEN bytes from SRC to DST\n\tENDM\n"
          "SEND\tMACRO\tCH\n\tLOCAL\tWAIT\nWAIT:\tIN\tUSTAT\n\tANI\t1\n\tJZ\tWAIT\n"
          "\tMVI\tA,CH\n\tOUT\tUDATA\n\tENDM\n"
          "TASK\tMACRO\tN,BUF\n\tPUSHALL\n\tDELAY\tN\n\tCOPY\tBUF,BUF+100H,N\n"
          "\tSEND\t'&N'\n\tPOPALL\n\tENDM\n"
          "\tORG\t0\n";
  long n = 30;
  while (n < lines) {
    // A pass adds at most 5 to n, so it cannot step over these 8 values, though it may hit them
    // more than once. A TASK alone takes 41 bytes, so without a restart a long program would run
    // past 64 KiB.
    if (n % 4000 < 8) {
      out_ += "\tORG\t0\t\t; the addresses start again\n";
      n++;
    }
    // Out of 20 draws, on average 7 give a TASK, 2 a COPY, 1 each a SEND, a REPT and an IRP, and 8
    // a plain instruction.
    unsigned k = rng_.below(20);
    if (k < 7) {
      out_ += "\tTASK\t" + std::to_string(rng_.range(1, 9)) + "," +
              std::to_string(rng_.range(0x80, 0xBF)) + "00H\n";
      n++;
    } else if (k < 9) {
      out_ += "\tCOPY\t" + std::to_string(rng_.range(0x80, 0xBF)) + "00H,0C000H," +
              std::to_string(rng_.range(1, 255)) + "\n";
      n++;
    } else if (k < 10) {
      // The angle brackets pass the quoted letter as one argument.
      out_ += "\tSEND\t<'" + std::string(1, char('A' + rng_.below(26))) + "'>\n";
      n++;
    } else if (k < 11) {
      out_ += "\tREPT\t" + std::to_string(rng_.range(2, 6)) + "\n\tINX\tH\n\tDCX\tD\n\tENDM\n";
      // The block is four source lines, however many times REPT repeats its body.
      n += 4;
    } else if (k < 12) {
      out_ += "\tIRP\tV,<1,2,4,8>\n\tADI\tV\n\tENDM\n";
      n += 3;
    } else {
      out_ += rng_.chance(50) ? "\tMOV\tA,B\n" : "\tXRA\tA\t\t; plain code\n";
      n++;
    }
  }
  out_ += "\tEND\n";
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: morvik_gen --lines N [--seed S] [--labels-ascending K | --labels-random K]\n"
      "       morvik_gen --macros N [--seed S]\n"
      "Writes an 8085 program of N lines to standard output, or with a --labels\n"
      "option one that defines K labels in name order or shuffled, or with --macros\n"
      "one of about N lines that expand to about 10 N more.\n",
      stderr);
  std::exit(2);
}

// Takes decimal digits only up to the end of the string; an empty string, trailing text or a
// negative number ends the program through usage.
long number_arg(const char* s) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*s == '\0' || *end != '\0' || v < 0) usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // -1 means that the option was not given, since 0 is a valid count.
  long lines = -1, labels = -1, macros = -1;
  bool shuffled = false;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Every option takes a value, so a last argument on its own is an error. This check also keeps
    // each argv[++i] below inside the array.
    if (i + 1 >= argc) usage();
    if (a == "--lines") {
      lines = number_arg(argv[++i]);
    } else if (a == "--macros") {
      macros = number_arg(argv[++i]);
    } else if (a == "--seed") {
      seed = std::uint64_t(number_arg(argv[++i]));
    } else if (a == "--labels-ascending" || a == "--labels-random") {
      labels = number_arg(argv[++i]);
      // a still refers to the option name, although i has moved on to its value.
      shuffled = a == "--labels-random";
    } else {
      usage();
    }
  }
  if (lines < 0 && labels < 0 && macros < 0) usage();
  // labels passes the count on as unsigned, so it must fit in 32 bits.
  if (labels > 0x7FFFFFFF) usage();

  Generator gen(seed);
  // With several modes given, macros wins over labels and labels over lines.
  if (macros >= 0)
    gen.macros(macros);
  else if (labels >= 0)
    gen.labels(labels, shuffled);
  else
    gen.program(lines);
  const std::string& text = gen.text();
  // Output may still sit in the buffer after fwrite, so a full disk might show only at the flush;
  // both results are checked.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout)) {
    std::perror("morvik_gen");
    return 1;
  }
  return 0;
}
