// The binary image (-b): every object byte of pass 2 is kept in a 64K image
// at its address, and the file is written at the end from the lowest address
// that received a byte to the highest (with --pad, on to a whole record),
// gaps holding the fill byte. A later byte at the same address replaces the
// earlier one, as it does when a HEX file is loaded in order. A program
// without bytes gives an empty file.
#include <algorithm>

#include "morvik.h"

namespace morvik {

void BinaryWriter::attach(OutFile* f, unsigned fill_byte, unsigned pad_to) {
  bin = f;
  fill = fill_byte & 0xFF;
  pad = pad_to;
  if (!f) return;
  image.assign(0x10000, 0);
  used.assign(0x10000, 0);
}

// With --pad=N the image goes on over the room that a DS after the last
// byte reserves, and then to a whole number of N-byte records, as a linker
// writes a CP/M .COM file; the added bytes hold the fill byte.
void BinaryWriter::bclose() {
  if (!bin) return;
  unsigned end = lo <= hi ? hi + 1 : lo;
  if (pad && lo <= hi) {
    end = std::max(end, reserved);
    end = lo + (end - lo + pad - 1) / pad * pad;
  }
  for (unsigned a = lo; a < end; a++)
    bin->put(static_cast<char>(a <= hi && used[a] ? image[a] : fill));
  bin = nullptr;
}

}  // namespace morvik
