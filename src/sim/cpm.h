// MORVIK simulator: the CP/M host: page zero, the BDOS console and file
// functions on one host folder as drive A:, the BIOS console entries, and
// the command tail and FCBs that CP/M's command processor builds (cpm.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/console.h"
#include "sim/cpu.h"

namespace morvik::sim {

// Memory as the host lays it out. The word at 0006H (the operand of the
// JMP at 0005H) is CPM_BDOS, the top of the program's memory. The BDOS
// entry and each of the 17 BIOS entries is "OUT CPM_PORT / RET": the port
// callback serves the call, so the CPU's loop never compares PC with 5.
constexpr std::uint16_t CPM_TPA = 0x0100;
constexpr std::uint16_t CPM_BDOS = 0xFE00;
constexpr std::uint16_t CPM_BIOS = 0xFF00;  // 17 entries of 3 bytes; 0000H jumps to WBOOT
constexpr std::uint8_t CPM_PORT = 0xFF;
constexpr std::uint16_t CPM_FCB1 = 0x005C, CPM_FCB2 = 0x006C, CPM_TAIL = 0x0080;
// Drive A:'s disk parameter block and allocation vector, above the BDOS
// entry: a disk of 1024 blocks of 2 KiB with 512 directory entries, whose
// vector marks the directory's blocks and those of the folder's files used.
constexpr std::uint16_t CPM_DPB = 0xFE10, CPM_ALV = 0xFE20;
constexpr unsigned CPM_BLOCKS = 1024, CPM_BLOCK_SIZE = 2048, CPM_DIR_BLOCKS = 8;

// The character devices behind BDOS 3, 4 and 5 and the BIOS's READER, PUNCH
// and LIST: by default the reader has ended (1AH) and what is punched or
// listed goes nowhere.
class CpmDevices {
 public:
  virtual ~CpmDevices() = default;
  virtual int reader() { return -1; }  // the next byte, or -1 at the end
  virtual void punch(std::uint8_t c) { (void)c; }
  virtual void list(std::uint8_t c) { (void)c; }
};

// The devices on files: the reader from one, the punch and the list to
// others; the list to standard error where no file is named for it, after
// the console's pending output and a line at a time, so the two keep their
// order on a terminal. An empty name: the default.
class FileDevices : public CpmDevices {
 public:
  explicit FileDevices(HostConsole& con) : con_(con) {}
  ~FileDevices() override;
  FileDevices(const FileDevices&) = delete;
  FileDevices& operator=(const FileDevices&) = delete;
  // Opens the files; "" or the message naming the one that does not open.
  std::string open(const std::string& reader, const std::string& punch, const std::string& list);
  int reader() override;
  void punch(std::uint8_t c) override;
  void list(std::uint8_t c) override;
  bool flush();  // false when something could not be written
  // The list's text on standard error so far ends inside a line.
  bool mid_line() const { return line_.empty() ? err_mid_ : line_.back() != '\n'; }
  // What could not be written, "" for nothing: "the punch file NAME: why".
  const std::string& failure() const { return failure_; }

 private:
  HostConsole& con_;
  std::FILE *reader_ = nullptr, *punch_ = nullptr, *list_ = nullptr;
  std::string line_;  // the list's line not yet written to standard error
  bool err_mid_ = false;
  bool failed_ = false;
  std::string punch_name_, list_name_, failure_;
  void fail(const char* what, const std::string& name);
};

// The CP/M name ("NAME    TYP", 11 bytes, upper case) of a host file name,
// or "" when it has none: a base of 1 to 8 and a type of 0 to 3 characters,
// each a printable character that CP/M allows in a name.
std::string cpm_name(std::string_view host);
// Fills the 16 bytes of an FCB from one command-line word as the command
// processor does: "B:NAME.TYP" in upper case, "*" as "?"s, blanks when empty.
void make_fcb(std::uint8_t* fcb, std::string_view word);
// The command tail: its length at 80H, then " WORD WORD..." in upper case
// (at most 127 characters), then a zero byte.
void make_tail(std::uint8_t* at80h, const std::vector<std::string>& words);

class CpmHost : public Ports {
 public:
  CpmHost(Cpu& cpu, HostConsole& con, std::string drive);
  ~CpmHost() override;
  // Builds page zero, the BDOS and BIOS entries, the command tail and the
  // FCBs from `args`, and a stack at CPM_BDOS holding the return address
  // 0000H, so that a RET from the program's top level ends the run; PC is
  // set to `start`. False with `failure` set when the drive folder does not open.
  bool boot(const std::vector<std::string>& args, std::uint16_t start = CPM_TPA);
  // The devices of BDOS 3, 4 and 5 from now on (not owned); null for none.
  void set_devices(CpmDevices* d) { devices_ = d ? d : &none_; }

  std::uint8_t in(std::uint8_t port) override;
  void out(std::uint8_t port, std::uint8_t value) override;

  bool ended = false;  // warm boot, BDOS 0 or input interrupted by Ctrl-C: the run is over
  // A console read found no key yet (the console said NO_KEY): the run
  // stopped with PC back on the call's OUT, so running on makes the call
  // again. A line that BDOS 10 has begun is kept until it is finished.
  bool waiting = false;
  std::string failure;  // why the run stopped: an unsupported call, or "" for none

 private:
  void bdos();
  void bios(unsigned entry);
  void unsupported(const std::string& what);
  void console_out(std::uint8_t c);
  int console_in();  // a byte of input, LF as CR; -1 when input has ended; NO_KEY
  void read_line(std::uint16_t buf);
  std::uint8_t file_call(unsigned fn, std::uint16_t fcb);
  int file_fd(const std::string& name);                  // open (or reopen) by CP/M name
  std::string host_of(const std::string& name);          // the host file a CP/M name maps to
  std::vector<std::string> matching(std::uint16_t fcb);  // host files the FCB's pattern names
  void put_dir_entry(const std::string& host);
  std::vector<std::string> matching(const std::uint8_t* pattern);
  void fill_alv();  // the allocation vector from the folder's files

  Cpu& cpu_;
  HostConsole& con_;
  std::string drive_;
  int dirfd_ = -1;
  bool echo_ = true;
  std::uint16_t call_at_ = 0;  // the OUT of the call being served
  unsigned line_n_ = 0;        // the characters of a BDOS 10 line read before a wait
  std::uint16_t dma_ = CPM_TAIL;
  CpmDevices none_;
  CpmDevices* devices_ = &none_;
  std::map<std::string, int> open_;  // CP/M name -> host descriptor
  std::vector<std::string> search_;  // search first's matches still to give
};

}  // namespace morvik::sim
