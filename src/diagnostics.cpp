// Diagnostics at three levels: a statement's error letter (the first one
// counts), a warning line that lets the run go on, and a fatal error that
// ends it with status 255.
#include "morvik.h"

namespace morvik {

void Assembler::error(char c) {
  if (errcode == ' ') {
    errcode = c;
    errors++;
  }
}

void Assembler::fatal_error(const char* msg) { throw FatalError(msg); }

void Assembler::warning(const char* msg) {
  console.say("Warning -- ");
  console.say(msg);
  console.say("\n");
}

}  // namespace morvik
