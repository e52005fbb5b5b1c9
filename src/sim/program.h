// MORVIK simulator: the program a command line names, read into an image:
// Intel HEX, .com, raw, or a source assembled in memory (program.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/loader.h"

namespace morvik::sim {

struct ProgramFile {
  std::string name;
  bool raw = false;  // --load given: a raw image at `load`, whatever the name
  std::uint16_t load = 0;
  std::vector<std::string> assembler_args;  // -I, -D, -u, --mac, as given
};

struct Program {
  Image img;
  FileKind kind = FileKind::SOURCE;
  // Why there is no image: the file does not read (`error`, status 2), or
  // the source has errors (`diagnostics` as morvik -e prints them, status 1).
  int status = 0;
  std::string error;
  std::string diagnostics;
  std::string fatal;  // with status 1: a fatal error of the assembler's that -e does not print
};

// A source is assembled with the assembler's own run, its sources and INCL
// files read from disk, the HEX file kept in memory.
Program read_program(const ProgramFile& f);

}  // namespace morvik::sim
