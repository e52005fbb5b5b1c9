// morvik: assemble one 8085 source into a listing and an Intel HEX file.
#include "morvik.h"

int main(int argc, char** argv) {
  morvik::keep_standard_streams_open();
  morvik::clean_up_on_signals();
  morvik::DiskFiles files;
  morvik::Console console;
  return morvik::run_main(std::vector<std::string>(argv + 1, argv + argc), files, console);
}
