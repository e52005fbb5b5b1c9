// The Intel HEX writer: consecutive bytes gathered into data records of up
// to 32 bytes, a new record whenever the load address is set, and an end of
// file record. The checksum comes from one running sum over the whole file,
// whose low byte is zero again after each record.
#include <array>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
// The two upper-case hex digits of every byte.
constexpr auto kPair = [] {
  constexpr char digit[] = "0123456789ABCDEF";
  std::array<char, 512> t{};
  for (int b = 0; b < 256; b++) t[2 * b] = digit[b >> 4], t[2 * b + 1] = digit[b & 15];
  return t;
}();
}  // namespace

void HexWriter::record(unsigned typ) {
  char line[1 + 2 * (5 + HEX_RECORD_MAX) + 1];
  char* p = line;
  auto putb = [&](unsigned b) {
    b &= 0xFF;
    std::memcpy(p, &kPair[2 * b], 2);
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
  hex = nullptr;
}

}  // namespace morvik
