// morvik-run: run an 8085 or 8080 program.
#include "files.h"
#include "sim/cli.h"

int main(int argc, char** argv) {
  morvik::keep_standard_streams_open();
  return morvik::sim::run_main(std::vector<std::string>(argv + 1, argv + argc));
}
