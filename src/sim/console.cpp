// The process's console. Output collects in one buffer written in large
// blocks; input is read a byte at a time so that a program sees exactly
// what has been typed, and poll() with no wait answers "is a key ready".
#include "sim/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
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

namespace {
// The terminal's mode before the run, and the mode of the run; what a
// signal handler reads is set before the handlers are installed.
termios saved_mode, raw_mode;
volatile std::sig_atomic_t raw_on = 0;
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

void restore_terminal() {
  if (raw_on) ::tcsetattr(0, TCSANOW, &saved_mode);
}

// SIGTERM, SIGHUP, SIGQUIT: the terminal as it was, then the signal's own end.
void on_end_signal(int sig) {
  int saved_errno = errno;
  restore_terminal();
  raw_on = 0;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

// SIGTSTP: the terminal as it was while stopped, raw again on SIGCONT.
void on_stop_signal(int) {
  int saved_errno = errno;
  restore_terminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (raw_on) ::tcsetattr(0, TCSANOW, &raw_mode);
  errno = saved_errno;
}
}  // namespace

RawTerminal::RawTerminal() {
  // Not from the background: changing the mode there would stop the process.
  if (raw_on || ::isatty(0) != 1 || ::tcgetpgrp(0) != ::getpgrp() ||
      ::tcgetattr(0, &saved_mode) != 0)
    return;
  raw_mode = saved_mode;
  raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  raw_mode.c_cc[VMIN] = 1;
  raw_mode.c_cc[VTIME] = 0;
  raw_on = 1;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // A signal the process was started to ignore stays ignored.
  auto handle = [&](int sig, void (*handler)(int)) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    sa.sa_handler = handler;
    ::sigaction(sig, &sa, nullptr);
  };
  for (int sig : kEndSignals) handle(sig, on_end_signal);
  handle(SIGTSTP, on_stop_signal);
  if (::tcsetattr(0, TCSANOW, &raw_mode) != 0) {
    raw_on = 0;
    return;
  }
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (!active_) return;
  restore_terminal();
  raw_on = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::signal(sig, SIG_DFL);
  }
}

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

// A terminal echoes what is typed unless a RawTerminal has switched that off.
bool StdConsole::echoes() { return !raw_on && ::isatty(0) == 1; }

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
      failed_ = true, errno_ = n < 0 ? errno : EIO;
    else
      at += static_cast<std::size_t>(n);
  }
  out_.clear();
  return !failed_;
}

}  // namespace morvik::sim
