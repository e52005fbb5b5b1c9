// MORVIK: the object outputs: the Intel HEX writer and the binary image (hexfile.cpp, binfile.cpp).
#pragma once

#include <memory>
#include <vector>

#include "files.h"
#include "options.h"

namespace morvik {

// ---------------------------------------------------------------- hex file
constexpr int HEX_RECORD_MAX = 32;

// The outputs a run can name, one of each kind: a later name of a kind is
// only warned about (`extra`); `did_not_open` ends a run whose output of
// that kind cannot be opened or would destroy a source.
enum OutputKind : unsigned char {
  OUT_LISTING,
  OUT_OBJECT,
  OUT_BINARY,
  OUT_DEPS,
  OUT_SYMBOLS,
  OUT_KINDS
};
struct OutputRow {
  Action::What what;
  Diag extra;
  Diag did_not_open;
  Diag open_note;  // what -e says of it
};
inline constexpr OutputRow output_rows[OUT_KINDS] = {
    {Action::LISTING, WARN_EXTRA_LISTING, FATAL_LISTING, NOTE_OPEN_LISTING},
    {Action::OBJECT, WARN_EXTRA_OBJECT, FATAL_OBJECT, NOTE_OPEN_OBJECT},
    {Action::BINARY, WARN_EXTRA_BINARY, FATAL_BINARY, NOTE_OPEN_BINARY},
    {Action::DEPS, WARN_EXTRA_DEPS, FATAL_DEPS, NOTE_OPEN_DEPS},
    {Action::SYMBOLS, WARN_EXTRA_SYMBOLS, FATAL_SYMFILE, NOTE_OPEN_SYMBOLS},
};

// Intel HEX writer: data records of up to 32 bytes, type 00 and 01 only.
class HexWriter {
 public:
  void attach(OutFile* f) { hex = f; }
  void hputc(unsigned c);
  void hseek(u16 a);
  void hclose();

 private:
  void record(unsigned typ);
  OutFile* hex = nullptr;
  u16 buf[HEX_RECORD_MAX] = {};
  u16 cnt = 0;
  u16 addr = 0;
  u16 sum = 0;
};

// ---------------------------------------------------------------- binary image
// The bytes of the program in address order, from the lowest address that
// receives a byte to the highest, gaps filled with `fill`; where two
// statements write one address the later byte stands.
class BinaryWriter {
 public:
  // `pad_to`: 0, or the record size that --pad rounds the image up to.
  void attach(OutFile* f, unsigned fill_byte, unsigned pad_to);
  // DS reserved the room up to `end` (one past its last address).
  void reserve_to(unsigned end) {
    if (end > reserved) reserved = end;
  }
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
  OutFile* bin = nullptr;
  std::vector<unsigned char> image, used;  // 64K each while open
  unsigned fill = 0xFF;
  unsigned pad = 0;
  unsigned reserved = 0;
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

}  // namespace morvik
