// MORVIK simulator: the command lines of morvik-run and morvik-dis, their
// option tables and exit statuses (run_cli.cpp, dis_cli.cpp), and what the
// two share (cli.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

namespace morvik::sim {

// morvik-run's exit statuses.
constexpr int RUN_OK = 0;             // the program ended: HLT that nothing can wake, warm boot
constexpr int RUN_ASM_ERRORS = 1;     // the source has errors; nothing ran
constexpr int RUN_USAGE = 2;          // a bad command line, or a file that does not read
constexpr int RUN_UNSUPPORTED = 3;    // a BDOS or BIOS call the host does not serve
constexpr int RUN_MAX_CYCLES = 4;     // --max-cycles reached
constexpr int RUN_WRITE_ERROR = 5;    // standard output or the trace file could not be written
constexpr int RUN_INTERRUPTED = 130;  // Ctrl-C

extern const OptionTable run_options;
extern const OptionTable dis_options;
std::string run_help_text();
std::string dis_help_text();

// The --help text: "Usage: NAME [options] OPERANDS", the line `what`, the
// table's option lines, and a pointer to the manual page NAME(1).
std::string usage_text(const char* name, const char* operands, const char* what,
                       const OptionTable& t);
// A number in the assembler's syntax (12, 0FFH, 101B, 17Q) up to `max`.
bool word_value(const std::string& s, std::uint16_t& v, unsigned max = 0xFFFF);
// A count in decimal digits only, up to 2^64 - 1.
bool count_value(const std::string& s, std::uint64_t& v);
// All of `s` to the descriptor `fd`; false with errno set when it fails.
bool write_all(int fd, std::string_view s);

// Why a command line does not read ("" when it does, or asks for --help
// or --version), with nothing read or run: for the fuzz target.
std::string run_usage_error(const std::vector<std::string>& args);
std::string dis_usage_error(const std::vector<std::string>& args);

// The executables' runs on the process's own console; `args` after the
// program's name.
int run_main(const std::vector<std::string>& args);
int dis_main(const std::vector<std::string>& args);

}  // namespace morvik::sim
