// The Intel HEX writer: consecutive bytes gathered into data records of up
// to 32 bytes, a new record whenever the load address is set, and an end of
// file record. The checksum comes from one running sum over the whole file,
// whose low byte is zero again after each record.
#include <array>
#include <cstring>

#include "morvik.h"

namespace morvik {

void HexWriter::record(unsigned typ) {
  char line[1 + 2 * (5 + HEX_RECORD_MAX) + 1];
  char* p = line;
  auto putb = [&](unsigned b) {
    b &= 0xFF;
    put_hex2(p, b, hex_upper);
    p += 2;
    sum = static_cast<u16>(sum + b);
  };
  *p++ = ':';
  putb(cnt);
  putb(addr >> 8);
  putb(addr & 0xFF);
  putb(typ);
  for (int i = 0; i < cnt; i++) putb(buf[i]);
  putb((0 - sum) & 0xFF);
  *p++ = '\n';
  hex->write(std::string_view(line, p - line));
  addr = static_cast<u16>(addr + cnt);
  cnt = 0;
  if (hex->error()) fatal_error(FATAL_DISK_FULL);
}

void HexWriter::hputc(unsigned c) {
  if (!hex) return;
  buf[cnt++] = c & 0xFF;
  if (cnt == HEX_RECORD_MAX) record(0);
}

void HexWriter::hseek(u16 a) {
  if (!hex) return;
  if (cnt != 0) record(0);
  addr = a;
}

void HexWriter::hclose() {
  if (!hex) return;
  if (cnt != 0) record(0);
  record(1);
  close_output(hex, FATAL_OBJECT);
}

void Assembler::hopen(const std::string& nam) {
  if (objw.hex.is_open()) {
    warning(WARN_EXTRA_OBJECT);
    return;
  }
  objw.hex.attach(open_target(nam, FATAL_OBJECT));
}

void close_output(std::unique_ptr<OutFile>& f, Diag did_not_open) {
  bool ok = f->close();
  bool kept = f->kept_source();
  f.reset();
  if (kept) fatal_error(did_not_open);
  if (!ok) fatal_error(FATAL_DISK_FULL);
}

}  // namespace morvik
