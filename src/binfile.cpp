// The binary image (-b): every object byte of pass 2 is kept in a 64K image
// at its address, and the file is written at the end from the lowest address
// that received a byte to the highest, gaps holding the fill byte. A later
// byte at the same address replaces the earlier one, as it does when a HEX
// file is loaded in order. A program without bytes gives an empty file.
#include "morvik.h"

namespace morvik {

void Assembler::bopen(const std::string& nam) {
  if (objw.bin.is_open()) {
    warning(WARN_EXTRA_BINARY);
    return;
  }
  objw.bin.attach(open_target(nam, FATAL_BINARY), opts.fill);
}

void BinaryWriter::attach(std::unique_ptr<OutFile> f, unsigned fill_byte) {
  bin = std::move(f);
  fill = fill_byte & 0xFF;
  image.assign(0x10000, 0);
  used.assign(0x10000, 0);
}

void BinaryWriter::bclose() {
  if (!bin) return;
  for (unsigned a = lo; a <= hi && lo <= hi; a++)
    bin->put(static_cast<char>(used[a] ? image[a] : fill));
  close_output(bin, FATAL_BINARY);
}

}  // namespace morvik
