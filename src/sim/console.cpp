// The process's console. Output collects in one buffer written in large
// blocks; input is read a byte at a time so that a program sees exactly
// what has been typed, and poll() with no wait answers "is a key ready".
#include "sim/console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace morvik::sim {

namespace {
volatile std::sig_atomic_t interrupt_flag = 0;
void on_interrupt(int) { interrupt_flag = 1; }
constexpr std::size_t kOutBlock = 1 << 16;
}  // namespace

void watch_interrupt() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read that waits for a key returns
  sigaction(SIGINT, &sa, nullptr);
}

bool interrupted() { return interrupt_flag != 0; }

StdConsole::~StdConsole() { flush(); }

int StdConsole::get() {
  if (ahead_ != -2) {
    int c = ahead_;
    if (c >= 0) ahead_ = -2;
    return c;
  }
  flush();
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR && !interrupted()) continue;
    if (n == 0) ahead_ = -1;  // ended: stays ended
    return -1;
  }
}

bool StdConsole::ready() {
  if (ahead_ != -2) return ahead_ >= 0;
  if (!out_.empty()) flush();  // a prompt shows before its program polls for the answer
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
  unsigned char c;
  ssize_t n = ::read(0, &c, 1);
  ahead_ = n == 1 ? c : -1;
  return n == 1;
}

bool StdConsole::echoes() { return ::isatty(0) == 1; }

void StdConsole::put(std::string_view s) {
  if (s.empty()) return;
  last_ = s.back();
  out_.append(s);
  if (out_.size() >= kOutBlock) flush();
}

bool StdConsole::flush() {
  std::size_t at = 0;
  while (at < out_.size() && !failed_) {
    ssize_t n = ::write(1, out_.data() + at, out_.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failed_ = true;
    else
      at += static_cast<std::size_t>(n);
  }
  out_.clear();
  return !failed_;
}

}  // namespace morvik::sim
