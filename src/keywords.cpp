// The fixed vocabulary: instruction and directive names (opctbl) and operator
// words and register names (oprtbl), as constant tables sorted by name. A
// word is looked up by its packed upper-case key in a perfect hash index that
// the compiler builds from the rows themselves, so a row added to a table is
// found with no further change; bccsearch, the case-insensitive binary
// search, gives the same answers and is kept as their reference.
//
// opctbl attr
//   15-14  0
//   13     OP_NOT_MAC       a directive that MAC lacks: with --mac a macro may take its name
//   12     OP_UNDOC         an undocumented instruction, found only with -u
//   11     OP_DIRECTIVE     valu is the directive number
//   10     OP_CONDITIONAL   IF, ELSE, ENDIF: run even while skipping
//   9-6    second operand class (OPND_...)
//   5-2    first operand class
//   1-0    OP_LENGTH        instruction length in bytes
//
// oprtbl attr
//   15 OPER_BINARY | 14 OPER_UNARY | 11-8 precedence | 7-4 register classes | 3-0 kind
#include <algorithm>
#include <array>

#include "morvik.h"

namespace morvik {
namespace {

constexpr std::array<OPCODE, 112> opctbl = {{
    {0x001A, 0xCE, "ACI"},     // 2  IMM8
    {0x0009, 0x88, "ADC"},     // 1  REG_SRC
    {0x0009, 0x80, "ADD"},     // 1  REG_SRC
    {0x001A, 0xC6, "ADI"},     // 2  IMM8
    {0x0009, 0xA0, "ANA"},     // 1  REG_SRC
    {0x001A, 0xE6, "ANI"},     // 2  IMM8
    {0x1001, 0x10, "ARHL"},    // 1  undocumented
    {0x001F, 0xCD, "CALL"},    // 3  IMM16
    {0x001F, 0xDC, "CC"},      // 3  IMM16
    {0x001F, 0xFC, "CM"},      // 3  IMM16
    {0x0001, 0x2F, "CMA"},     // 1
    {0x0001, 0x3F, "CMC"},     // 1
    {0x0009, 0xB8, "CMP"},     // 1  REG_SRC
    {0x001F, 0xD4, "CNC"},     // 3  IMM16
    {0x001F, 0xC4, "CNZ"},     // 3  IMM16
    {0x001F, 0xF4, "CP"},      // 3  IMM16
    {0x001F, 0xEC, "CPE"},     // 3  IMM16
    {0x001A, 0xFE, "CPI"},     // 2  IMM8
    {0x001F, 0xE4, "CPO"},     // 3  IMM16
    {0x001F, 0xCC, "CZ"},      // 3  IMM16
    {0x0001, 0x27, "DAA"},     // 1
    {0x0011, 0x09, "DAD"},     // 1  PAIR
    {0x0800, 1, "DB"},         // directive
    {0x0005, 0x05, "DCR"},     // 1  REG_DEST
    {0x0011, 0x0B, "DCX"},     // 1  PAIR
    {0x0001, 0xF3, "DI"},      // 1
    {0x0800, 2, "DS"},         // directive
    {0x1029, 0x08, "DSUB"},    // 1  OPT_B, undocumented
    {0x0800, 3, "DW"},         // directive
    {0x0001, 0xFB, "EI"},      // 1
    {0x0C00, 4, "ELSE"},       // conditional directive
    {0x0800, 5, "END"},        // directive
    {0x0C00, 6, "ENDIF"},      // conditional directive
    {0x0800, 7, "EQU"},        // directive
    {0x0001, 0x76, "HLT"},     // 1
    {0x0C00, 8, "IF"},         // conditional directive
    {0x0026, 0xDB, "IN"},      // 2  PORT
    {0x2800, 9, "INCL"},       // directive, not in MAC
    {0x0005, 0x04, "INR"},     // 1  REG_DEST
    {0x0011, 0x03, "INX"},     // 1  PAIR
    {0x001F, 0xDA, "JC"},      // 3  IMM16
    {0x101F, 0xFD, "JK"},      // 3  IMM16, undocumented
    {0x001F, 0xFA, "JM"},      // 3  IMM16
    {0x001F, 0xC3, "JMP"},     // 3  IMM16
    {0x001F, 0xD2, "JNC"},     // 3  IMM16
    {0x101F, 0xDD, "JNK"},     // 3  IMM16, undocumented
    {0x101F, 0xDD, "JNX5"},    // 3  IMM16, undocumented
    {0x001F, 0xC2, "JNZ"},     // 3  IMM16
    {0x001F, 0xF2, "JP"},      // 3  IMM16
    {0x001F, 0xEA, "JPE"},     // 3  IMM16
    {0x001F, 0xE2, "JPO"},     // 3  IMM16
    {0x101F, 0xFD, "JX5"},     // 3  IMM16, undocumented
    {0x001F, 0xCA, "JZ"},      // 3  IMM16
    {0x001F, 0x3A, "LDA"},     // 3  IMM16
    {0x0015, 0x0A, "LDAX"},    // 1  PAIR_BD
    {0x101A, 0x28, "LDHI"},    // 2  IMM8, undocumented
    {0x101A, 0x38, "LDSI"},    // 2  IMM8, undocumented
    {0x001F, 0x2A, "LHLD"},    // 3  IMM16
    {0x102D, 0xED, "LHLDE"},   // 1  OPT_D, undocumented
    {0x102D, 0xED, "LHLX"},    // 1  OPT_D, undocumented
    {0x2800, 14, "LIST"},      // directive, not in MAC
    {0x01D3, 0x01, "LXI"},     // 3  PAIR, IMM16
    {0x0085, 0x40, "MOV"},     // 1  REG_DEST, REG_SRC
    {0x0186, 0x06, "MVI"},     // 2  REG_DEST, IMM8
    {0x0001, 0x00, "NOP"},     // 1
    {0x0009, 0xB0, "ORA"},     // 1  REG_SRC
    {0x0800, 10, "ORG"},       // directive
    {0x001A, 0xF6, "ORI"},     // 2  IMM8
    {0x0026, 0xD3, "OUT"},     // 2  PORT
    {0x1001, 0xCB, "OVRST8"},  // 1  undocumented
    {0x0800, 11, "PAGE"},      // directive
    {0x0001, 0xE9, "PCHL"},    // 1
    {0x000D, 0xC1, "POP"},     // 1  PAIR_STACK
    {0x2800, 15, "PRINT"},     // directive, not in MAC
    {0x000D, 0xC5, "PUSH"},    // 1  PAIR_STACK
    {0x0001, 0x17, "RAL"},     // 1
    {0x0001, 0x1F, "RAR"},     // 1
    {0x0001, 0xD8, "RC"},      // 1
    {0x1001, 0x18, "RDEL"},    // 1  undocumented
    {0x0001, 0xC9, "RET"},     // 1
    {0x0001, 0x20, "RIM"},     // 1
    {0x0001, 0x07, "RLC"},     // 1
    {0x1001, 0x18, "RLDE"},    // 1  undocumented
    {0x0001, 0xF8, "RM"},      // 1
    {0x0001, 0xD0, "RNC"},     // 1
    {0x0001, 0xC0, "RNZ"},     // 1
    {0x0001, 0xF0, "RP"},      // 1
    {0x0001, 0xE8, "RPE"},     // 1
    {0x0001, 0xE0, "RPO"},     // 1
    {0x0001, 0x0F, "RRC"},     // 1
    {0x1001, 0x10, "RRHL"},    // 1  undocumented
    {0x0021, 0xC7, "RST"},     // 1  RST
    {0x1001, 0xCB, "RSTV"},    // 1  undocumented
    {0x0001, 0xC8, "RZ"},      // 1
    {0x0009, 0x98, "SBB"},     // 1  REG_SRC
    {0x001A, 0xDE, "SBI"},     // 2  IMM8
    {0x0800, 12, "SET"},       // directive
    {0x001F, 0x22, "SHLD"},    // 3  IMM16
    {0x102D, 0xD9, "SHLDE"},   // 1  OPT_D, undocumented
    {0x102D, 0xD9, "SHLX"},    // 1  OPT_D, undocumented
    {0x0001, 0x30, "SIM"},     // 1
    {0x0001, 0xF9, "SPHL"},    // 1
    {0x001F, 0x32, "STA"},     // 3  IMM16
    {0x0015, 0x02, "STAX"},    // 1  PAIR_BD
    {0x0001, 0x37, "STC"},     // 1
    {0x0009, 0x90, "SUB"},     // 1  REG_SRC
    {0x001A, 0xD6, "SUI"},     // 2  IMM8
    {0x0800, 13, "TITLE"},     // directive
    {0x0001, 0xEB, "XCHG"},    // 1
    {0x0009, 0xA8, "XRA"},     // 1  REG_SRC
    {0x001A, 0xEE, "XRI"},     // 2  IMM8
    {0x0001, 0xE3, "XTHL"},    // 1
}};

constexpr std::array<OPCODE, 27> oprtbl = {{
    {0x0085, 0x38, "A"},         // register  SINGLE
    {0x8502, OPR_AND, "AND"},    // binary 5
    {0x00F5, 0x00, "B"},         // register  SINGLE STACK_PAIR PAIR INDEX_PAIR
    {0x0085, 0x08, "C"},         // register  SINGLE
    {0x00F5, 0x10, "D"},         // register  SINGLE STACK_PAIR PAIR INDEX_PAIR
    {0x0085, 0x18, "E"},         // register  SINGLE
    {0x8302, OPR_EQ, "EQ"},      // binary 3
    {0x8302, OPR_GE, "GE"},      // binary 3
    {0x8302, OPR_GT, "GT"},      // binary 3
    {0x00E5, 0x20, "H"},         // register  SINGLE STACK_PAIR PAIR
    {0x4702, OPR_HIGH, "HIGH"},  // unary 7
    {0x0085, 0x28, "L"},         // register  SINGLE
    {0x8302, OPR_LE, "LE"},      // binary 3
    {0x4702, OPR_LOW, "LOW"},    // unary 7
    {0x8302, OPR_LT, "LT"},      // binary 3
    {0x0085, 0x30, "M"},         // register  SINGLE
    {0x8102, OPR_MOD, "MOD"},    // binary 1
    {0x8302, OPR_NE, "NE"},      // binary 3
    {0x4402, OPR_NOT, "NOT"},    // unary 4
    {0x4702, OPR_OFF, "OFF"},    // unary 7
    {0x4702, OPR_ON, "ON"},      // unary 7
    {0x8602, OPR_OR, "OR"},      // binary 6
    {0x0045, 0x30, "PSW"},       // register  STACK_PAIR
    {0x8102, OPR_SHL, "SHL"},    // binary 1
    {0x8102, OPR_SHR, "SHR"},    // binary 1
    {0x0025, 0x30, "SP"},        // register  PAIR
    {0x8602, OPR_XOR, "XOR"},    // binary 6
}};

// The words of the macro language, apart from the instructions and directives
// so that they are found only where nothing else is: valu is the MacroWord.
constexpr std::array<OPCODE, 7> mactbl = {{
    {0, MW_ENDM, "ENDM"},
    {0, MW_EXITM, "EXITM"},
    {0, MW_IRP, "IRP"},
    {0, MW_IRPC, "IRPC"},
    {0, MW_LOCAL, "LOCAL"},
    {0, MW_MACRO, "MACRO"},
    {0, MW_REPT, "REPT"},
}};

// The MAC dialect's own directives, searched only with --mac and only for
// a word that opctbl does not hold: without --mac they are no keywords.
constexpr std::array<OPCODE, 1> dialtbl = {{
    {0x0800, 16, "MACLIB"},  // directive
}};

// The M80 dialect's own words (.8080 mode), searched only with --m80 and only
// for a word that opctbl does not hold. valu is the directive: DEFL is SET,
// DEFB and DEFM are DB, DEFS is DS, DEFW DW, IFT is IF; DIR_ACCEPT takes a
// word that asks for what MORVIK does anyway (absolute 8080 code, a listing
// as it is) and DIR_RELOCATING refuses a word of relocatable code.
constexpr std::array<OPCODE, 44> m80tbl = {{
    {0x0800, DIR_ACCEPT, ".8080"},         // accepted
    {0x0800, DIR_COMMENT, ".COMMENT"},     // lines of comment up to a delimiter
    {0x0800, DIR_ACCEPT, ".CREF"},         // accepted: cross-reference on
    {0x0800, DIR_LALL, ".LALL"},           // expansions listed whole
    {0x0800, DIR_ACCEPT, ".LFCOND"},       // accepted: false conditionals listed
    {0x0800, DIR_DOT_LIST, ".LIST"},       // listing on
    {0x0800, DIR_PRINTX, ".PRINTX"},       // a message on the console
    {0x0800, DIR_RELOCATING, ".REQUEST"},  // refused: a library search
    {0x0800, DIR_SALL, ".SALL"},           // expansions not listed
    {0x0800, DIR_ACCEPT, ".SFCOND"},       // accepted
    {0x0800, DIR_ACCEPT, ".TFCOND"},       // accepted
    {0x0800, DIR_XALL, ".XALL"},           // expansion lines with code listed
    {0x0800, DIR_ACCEPT, ".XCREF"},        // accepted
    {0x0800, DIR_XLIST, ".XLIST"},         // listing off
    {0x0800, DIR_RELOCATING, ".Z80"},      // refused: Z80 mnemonics
    {0x0800, DIR_ACCEPT, "ASEG"},          // accepted: absolute code
    {0x0800, DIR_RELOCATING, "COMMON"},    // refused: relocatable code
    {0x0800, DIR_RELOCATING, "CSEG"},      // refused
    {0x0800, DIR_DB, "DEFB"},              // DB
    {0x0800, DIR_SET, "DEFL"},             // SET
    {0x0800, DIR_DB, "DEFM"},              // DB
    {0x0800, DIR_DS, "DEFS"},              // DS
    {0x0800, DIR_DW, "DEFW"},              // DW
    {0x0800, DIR_RELOCATING, "DSEG"},      // refused
    {0x0800, DIR_RELOCATING, "ENTRY"},     // refused
    {0x0800, DIR_RELOCATING, "EXT"},       // refused
    {0x0800, DIR_RELOCATING, "EXTERNAL"},  // refused
    {0x0800, DIR_RELOCATING, "EXTRN"},     // refused
    {0x0800, DIR_RELOCATING, "GLOBAL"},    // refused
    {0x0C00, DIR_IF1, "IF1"},              // conditional: in pass 1
    {0x0C00, DIR_IF2, "IF2"},              // conditional: in pass 2
    {0x0C00, DIR_IFB, "IFB"},              // conditional: a blank <argument>
    {0x0C00, DIR_IFDEF, "IFDEF"},          // conditional: a defined symbol
    {0x0C00, DIR_IFDIF, "IFDIF"},          // conditional: <a>,<b> differ
    {0x0C00, DIR_IFE, "IFE"},              // conditional: a value of 0
    {0x0C00, DIR_IFE, "IFF"},              // conditional: a value of 0 (false)
    {0x0C00, DIR_IFIDN, "IFIDN"},          // conditional: <a>,<b> the same
    {0x0C00, DIR_IFNB, "IFNB"},            // conditional: an argument not blank
    {0x0C00, DIR_IFNDEF, "IFNDEF"},        // conditional: a symbol not defined
    {0x0C00, DIR_IF, "IFT"},               // conditional: IF
    {0x0800, DIR_INCLUDE, "INCLUDE"},      // INCL of a name not in quotes
    {0x0800, DIR_ACCEPT, "NAME"},          // accepted: the module's name
    {0x0800, DIR_RELOCATING, "PUBLIC"},    // refused
    {0x0800, DIR_ACCEPT, "SUBTTL"},        // accepted: a subtitle
}};

constexpr bool sorted(const auto& t) {
  for (std::size_t i = 1; i < t.size(); i++)
    if (std::string_view(t[i - 1].oname) >= std::string_view(t[i].oname)) return false;
  return true;
}
static_assert(sorted(opctbl), "opctbl must be sorted by name");
static_assert(sorted(oprtbl), "oprtbl must be sorted by name");
static_assert(sorted(mactbl), "mactbl must be sorted by name");
static_assert(sorted(dialtbl), "dialtbl must be sorted by name");
static_assert(sorted(m80tbl), "m80tbl must be sorted by name");

// A name packed into an integer, eight bytes big-endian and zero-padded, so that
// comparing keys compares the names byte by byte.
constexpr std::uint64_t name_key(const char* s) {
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < KEY_BYTES; i++) k = k << 8 | static_cast<unsigned char>(s[i]);
  return k;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> keys_of(const std::array<OPCODE, N>& t) {
  std::array<std::uint64_t, N> k{};
  for (std::size_t i = 0; i < N; i++) k[i] = name_key(t[i].oname);
  return k;
}
constexpr auto opckeys = keys_of(opctbl);
constexpr auto oprkeys = keys_of(oprtbl);
constexpr auto mackeys = keys_of(mactbl);
constexpr auto dialkeys = keys_of(dialtbl);
constexpr auto m80keys = keys_of(m80tbl);

// The longest name in a table.
template <std::size_t N>
constexpr std::size_t longest_of(const std::array<OPCODE, N>& t) {
  std::size_t n = 0;
  for (const OPCODE& o : t) n = std::max(n, std::string_view(o.oname).size());
  return n;
}

// The key of a word in upper case, converted once; 0 when the word is empty
// or longer than `longest`, which no row matches.
std::uint64_t word_key(std::string_view nam, std::size_t longest) {
  if (nam.empty() || nam.size() > longest) return 0;
  std::uint64_t k = 0;
  for (unsigned char c : nam) k = k << 8 | upper(c);
  return k << 8 * (KEY_BYTES - nam.size());
}

// A perfect hash index: the slot of key k is (k * mul) >> (64 - bits), and
// `row` holds the row whose key owns each slot (kNoRow for none). The
// multiplier is the first of a fixed sequence that gives every row a slot of
// its own; with at least N*N/4 slots about one candidate in eight does.
constexpr std::uint8_t kNoRow = 0xFF;

template <std::size_t N>
struct KeyIndex {
  static constexpr unsigned bits = [] {
    unsigned b = 4;
    while ((std::size_t{1} << b) < N * N / 4) b++;
    return b;
  }();
  std::uint64_t mul = 0;
  std::array<std::uint8_t, std::size_t{1} << bits> row{};
  constexpr std::size_t slot(std::uint64_t k) const { return (k * mul) >> (64 - bits); }
};

template <std::size_t N>
constexpr KeyIndex<N> index_of(const std::array<std::uint64_t, N>& keys) {
  static_assert(N < kNoRow, "a row index must fit a byte");
  KeyIndex<N> ix;
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int tries = 0; tries < 10000; tries++) {
    seed += 0x9E3779B97F4A7C15ull;  // splitmix64: odd multipliers, well spread
    std::uint64_t z = (seed ^ (seed >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    ix.mul = (z ^ (z >> 31)) | 1;
    for (auto& r : ix.row) r = kNoRow;
    bool clash = false;
    for (std::size_t i = 0; i < N && !clash; i++) {
      std::uint8_t& r = ix.row[ix.slot(keys[i])];
      clash = r != kNoRow;
      r = static_cast<std::uint8_t>(i);
    }
    if (!clash) return ix;
  }
  ix.mul = 0;
  return ix;
}

constexpr auto opcindex = index_of(opckeys);
constexpr auto oprindex = index_of(oprkeys);
constexpr auto macindex = index_of(mackeys);
constexpr auto dialindex = index_of(dialkeys);
constexpr auto m80index = index_of(m80keys);
static_assert(opcindex.mul != 0 && oprindex.mul != 0 && macindex.mul != 0 && dialindex.mul != 0 &&
                  m80index.mul != 0,
              "no perfect hash found: add slots");
constexpr std::size_t opclongest = longest_of(opctbl);
constexpr std::size_t oprlongest = longest_of(oprtbl);
constexpr std::size_t maclongest = longest_of(mactbl);
constexpr std::size_t diallongest = longest_of(dialtbl);
constexpr std::size_t m80longest = longest_of(m80tbl);
static_assert(std::max({opclongest, oprlongest, maclongest, diallongest, m80longest}) <= KEY_BYTES,
              "a key holds eight bytes of a name");

// The binary search over rows [lo, hi): probe lo + n/2, keep the probe as the
// low row when it sorts before the word, until it matches or one row is left.
// `cmp(i)` is negative when row i sorts before the word. Returns the row's
// index, or -1.
template <class Cmp>
std::ptrdiff_t bisect(std::ptrdiff_t lo, std::ptrdiff_t hi, Cmp cmp) {
  for (;;) {
    std::ptrdiff_t probe = lo + (hi - lo) / 2;
    int r = cmp(probe);
    if (r == 0) return probe;
    if (probe == lo) return -1;
    if (r < 0)
      lo = probe;
    else
      hi = probe;
  }
}

// One slot, one key comparison.
template <std::size_t N>
const OPCODE* find_by_key(const std::array<OPCODE, N>& t, const std::array<std::uint64_t, N>& keys,
                          const KeyIndex<N>& ix, std::uint64_t k) {
  std::uint8_t r = ix.row[ix.slot(k)];
  return r != kNoRow && keys[r] == k ? &t[r] : nullptr;
}

// The opcode bits that an operand class fills, as a mask.
constexpr unsigned field_mask(unsigned cls) {
  switch (cls) {
    case OPND_REG_DEST:
    case OPND_RST: return 0x38;
    case OPND_REG_SRC: return 0x07;
    case OPND_PAIR_STACK:
    case OPND_PAIR: return 0x30;
    case OPND_PAIR_BD: return 0x10;
    default: return 0;
  }
}

// opctbl inverted: the row of each opcode byte, kNoRow for none. A row
// covers every byte that its register fields can make. Where rows meet, a
// row without register fields wins (HLT over MOV M,M), and of the spellings
// of one undocumented instruction the shortest, the first of equal ones.
constexpr std::array<std::uint8_t, 256> decode_index = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& r : t) r = kNoRow;
  for (std::size_t i = 0; i < opctbl.size(); i++) {
    const OPCODE& o = opctbl[i];
    if (o.attr & OP_DIRECTIVE) continue;
    unsigned mask = field_mask((o.attr >> 2) & 0xF) | field_mask((o.attr >> 6) & 0xF);
    for (unsigned b = 0; b < 256; b++) {
      if ((b & ~mask) != o.valu) continue;
      std::uint8_t& r = t[b];
      if (r != kNoRow) {
        const OPCODE& old = opctbl[r];
        unsigned old_mask = field_mask((old.attr >> 2) & 0xF) | field_mask((old.attr >> 6) & 0xF);
        bool wins = mask == old_mask
                        ? std::string_view(o.oname).size() < std::string_view(old.oname).size()
                        : mask < old_mask;
        if (!wins) continue;
      }
      r = static_cast<std::uint8_t>(i);
    }
  }
  return t;
}();
static_assert(
    [] {
      for (std::uint8_t r : decode_index)
        if (r == kNoRow) return false;
      return true;
    }(),
    "every opcode byte is an 8085 instruction, the undocumented ones included");

}  // namespace

const OPCODE* const opctbl_begin = opctbl.data();
const OPCODE* const opctbl_end = opctbl.data() + opctbl.size();
const OPCODE* const oprtbl_begin = oprtbl.data();
const OPCODE* const oprtbl_end = oprtbl.data() + oprtbl.size();
const OPCODE* const mactbl_begin = mactbl.data();
const OPCODE* const mactbl_end = mactbl.data() + mactbl.size();
const OPCODE* const m80tbl_begin = m80tbl.data();
const OPCODE* const m80tbl_end = m80tbl.data() + m80tbl.size();

// Compares a row name with a word, ignoring letter case.
int ustrcmp(const char* s, const char* t) {
  for (;; s++, t++) {
    int a = upper(static_cast<unsigned char>(*s));
    int b = upper(static_cast<unsigned char>(*t));
    if (a != b) return a - b;
    if (b == 0) return 0;
  }
}

const OPCODE* bccsearch(const OPCODE* lo, const OPCODE* hi, const char* nam) {
  std::ptrdiff_t i =
      bisect(0, hi - lo, [=](std::ptrdiff_t row) { return ustrcmp(lo[row].oname, nam); });
  return i < 0 ? nullptr : lo + i;
}

// Lookups convert the word to upper case once and look its key up in the
// index: the same rows as bccsearch with ustrcmp.
const OPCODE* find_code(std::string_view nam, bool undoc) {
  return find_code_key(word_key(nam, opclongest), undoc);
}

const OPCODE* find_code_key(std::uint64_t key, bool undoc) {
  const OPCODE* op = find_by_key(opctbl, opckeys, opcindex, key);
  return op && (op->attr & OP_UNDOC) && !undoc ? nullptr : op;
}

const OPCODE* find_macro_word(std::string_view nam) {
  return find_by_key(mactbl, mackeys, macindex, word_key(nam, maclongest));
}

const OPCODE* find_operator(std::string_view nam) {
  return find_by_key(oprtbl, oprkeys, oprindex, word_key(nam, oprlongest));
}

// An instruction row, not a directive; the undocumented rows only with `undoc`.
const OPCODE* find_instruction(std::string_view nam, bool undoc) {
  const OPCODE* op = find_by_key(opctbl, opckeys, opcindex, word_key(nam, opclongest));
  return op && !(op->attr & OP_DIRECTIVE) && (undoc || !(op->attr & OP_UNDOC)) ? op : nullptr;
}

const OPCODE* decode_opcode(unsigned byte) { return &opctbl[decode_index[byte & 0xFF]]; }

const OPCODE* find_mac_code(std::string_view nam) {
  return find_by_key(dialtbl, dialkeys, dialindex, word_key(nam, diallongest));
}

const OPCODE* find_m80_code(std::string_view nam) {
  return find_by_key(m80tbl, m80keys, m80index, word_key(nam, m80longest));
}

}  // namespace morvik
