// A worker: one thread, made when the first job asks for it, that takes one
// job at a time through a mutex and a condition variable and says when the
// job is done. Where the platform has no threads, jobs run at once.
#include "worker.h"

#if MORVIK_THREADS
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace morvik {

#if MORVIK_THREADS
struct Worker::Thread {
  std::mutex m;
  std::condition_variable cv;
  std::function<void()> job;  // set: a job waits to run or runs
  std::exception_ptr failed;  // of the last job
  bool stop = false;
  std::thread t;

  void loop() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [this] { return job || stop; });
      if (!job) return;
      lock.unlock();
      std::exception_ptr e;
      try {
        job();
      } catch (...) {
        e = std::current_exception();
      }
      lock.lock();
      failed = e;
      job = nullptr;
      cv.notify_all();
    }
  }
};

#else
struct Worker::Thread {};
#endif

Worker::Worker() = default;

Worker::~Worker() {
  settle();
#if MORVIK_THREADS
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(thread_->m);
    thread_->stop = true;
  }
  thread_->cv.notify_all();
  thread_->t.join();
#endif
}

// The last job has run; its exception, if any, is in failed_.
void Worker::settle() {
#if MORVIK_THREADS
  if (!thread_) return;
  std::unique_lock<std::mutex> lock(thread_->m);
  thread_->cv.wait(lock, [this] { return !thread_->job; });
  if (thread_->failed) failed_ = thread_->failed;
  thread_->failed = nullptr;
#endif
}

void Worker::start(std::function<void()> job, bool threaded) {
  settle();
  failed_ = nullptr;
#if MORVIK_THREADS
  if (threaded && !thread_) {
    try {
      auto t = std::make_unique<Thread>();
      t->t = std::thread([p = t.get()] { p->loop(); });
      thread_ = std::move(t);
    } catch (const std::system_error&) {
      // no thread to be had: the job runs here
    }
  }
  if (threaded && thread_) {
    {
      std::lock_guard<std::mutex> lock(thread_->m);
      thread_->job = std::move(job);
    }
    thread_->cv.notify_all();
    return;
  }
#else
  (void)threaded;
#endif
  try {
    job();
  } catch (...) {
    failed_ = std::current_exception();
  }
}

void Worker::wait() {
  settle();
  if (std::exception_ptr e = failed_) {
    failed_ = nullptr;
    std::rethrow_exception(e);
  }
}

}  // namespace morvik
