// The Intel HEX writer: consecutive bytes gathered into data records of up
// to 32 bytes, a new record whenever the load address is set, and an end of
// file record. The checksum comes from one running sum over the whole file,
// whose low byte is zero again after each record.
#include "morvik.h"

namespace morvik {

namespace {
constexpr char digit[] = "0123456789ABCDEF";
}

void HexWriter::putb(unsigned b) {
  b &= 0xFF;
  line[llen++] = digit[b >> 4];
  line[llen++] = digit[b & 15];
  sum = static_cast<u16>(sum + b);
}

void HexWriter::record(unsigned typ) {
  llen = 0;
  line[llen++] = ':';
  putb(cnt);
  putb(addr >> 8);
  putb(addr & 0xFF);
  putb(typ);
  for (int i = 0; i < cnt; i++) putb(buf[i]);
  putb((0 - sum) & 0xFF);
  line[llen++] = '\n';
  hex->write(std::string_view(line, llen));
  addr = static_cast<u16>(addr + cnt);
  cnt = 0;
  if (hex->error()) throw FatalError(DISK_FULL);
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
  close_output(hex, OBJECT_DID_NOT_OPEN);
}

void Assembler::hopen(const std::string& nam) {
  if (objw.hex.is_open()) {
    warning("Extra Object File Ignored");
    return;
  }
  std::unique_ptr<OutFile> f = open_output(nam);
  if (!f) fatal_error(OBJECT_DID_NOT_OPEN);
  objw.hex.attach(std::move(f));
  targets.push_back(nam);
}

void close_output(std::unique_ptr<OutFile>& f, const char* did_not_open) {
  bool ok = f->close();
  bool kept = f->kept_source();
  f.reset();
  if (kept) throw FatalError(did_not_open);
  if (!ok) throw FatalError(DISK_FULL);
}

}  // namespace morvik
