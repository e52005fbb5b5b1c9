// MORVIK simulator: the console a host gives its program, and the stop
// request of Ctrl-C (console.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvik::sim {

// Standard input and output as a simulated program sees them: output
// buffered (flushed before input waits, and at the end), input a byte at a
// time. `ready` tells without waiting whether a byte can be read: false
// when nothing has come yet and when input has ended.
class HostConsole {
 public:
  // What get() returns from a console that does not wait for a key: none
  // has come yet, input goes on. The process's own input never says it.
  static constexpr int NO_KEY = -2;
  virtual ~HostConsole() = default;
  // The next byte, -1 when input has ended or was interrupted, or NO_KEY.
  virtual int get() = 0;
  virtual bool ready() = 0;
  virtual void put(std::string_view s) = 0;
  void put(char c) { put(std::string_view(&c, 1)); }
  virtual bool flush() { return true; }  // false when output could not be written
  // True when what is typed appears without the program's echo: a terminal
  // in line mode, not one that a RawTerminal holds.
  virtual bool echoes() { return false; }
  // True when the output so far ends inside a line.
  virtual bool mid_line() const { return false; }
};

// The process's own standard input and output (file descriptors 0 and 1).
class StdConsole : public HostConsole {
 public:
  ~StdConsole() override;
  int get() override;
  bool ready() override;
  using HostConsole::put;
  void put(std::string_view s) override;
  bool flush() override;
  bool echoes() override;
  bool mid_line() const override { return last_ != '\n'; }
  int write_error() const { return errno_; }  // the errno of a failed write, 0 for none

 private:
  std::string out_;
  char last_ = '\n';
  int ahead_ = -2;  // a byte read by ready(), -1 for input ended, -2 for none
  bool failed_ = false;
  int errno_ = 0;
};

// A console in memory, for tests: input from a string, output to another.
class MemoryConsole : public HostConsole {
 public:
  explicit MemoryConsole(std::string in = "") : in_(std::move(in)) {}
  int get() override { return at_ < in_.size() ? static_cast<unsigned char>(in_[at_++]) : -1; }
  bool ready() override { return at_ < in_.size(); }
  using HostConsole::put;
  void put(std::string_view s) override { out.append(s); }
  std::string out;

 private:
  std::string in_;
  std::size_t at_ = 0;
};

// While a RawTerminal lives, standard input, when it is a terminal, is in
// non-canonical mode without echo: a key reaches the program as soon as it
// is typed, and the host echoes what the program's system echoes. Ctrl-C
// still raises SIGINT. The terminal's own mode comes back when it ends, and
// also when SIGTERM, SIGHUP or SIGQUIT end the process (it then dies of
// that signal) and while SIGTSTP stops it (raw again on continuing).
class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Ctrl-C: once watch_interrupt() has run, SIGINT sets the flag that
// interrupted() reads, and a read of the console that it breaks ends.
void watch_interrupt();
bool interrupted();

}  // namespace morvik::sim
