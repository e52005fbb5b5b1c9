// morvik-dis: disassemble an 8085 program into a source for morvik.
#include "files.h"
#include "sim/cli.h"

int main(int argc, char** argv) {
  morvik::keep_standard_streams_open();
  return morvik::sim::dis_main(std::vector<std::string>(argv + 1, argv + argc));
}
