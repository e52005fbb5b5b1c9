// MORVIK: work handed to a thread of its own (worker.cpp).
#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace morvik {

// ---------------------------------------------------------------- worker
// The WebAssembly build has no threads: there every job runs at once.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define MORVIK_THREADS 0
#else
#define MORVIK_THREADS 1
#endif
constexpr bool HAVE_THREADS = MORVIK_THREADS;

// Runs one job at a time, in the order given: on a thread of its own when
// `threaded` is asked for and the platform has threads, else at once on the
// caller's. Either way an exception from a job is thrown by the next wait(),
// so a caller sees the same results at the same points.
class Worker {
 public:
  Worker();
  ~Worker();  // waits for the job, then ends the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Waits for the job before (without throwing its exception), then starts `job`.
  void start(std::function<void()> job, bool threaded);
  // Until the last job has run; throws what it threw.
  void wait();

 private:
  struct Thread;
  void settle();
  std::unique_ptr<Thread> thread_;  // made by the first threaded job
  std::exception_ptr failed_;
};

}  // namespace morvik
