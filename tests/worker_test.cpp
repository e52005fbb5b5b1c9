// The worker behind the listing's sort and the writer of file outputs: on a
// thread or not, jobs run in order, a job's exception comes out of the next
// wait() and not before, and the worker ends only after its last job.
#include "worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using morvik::Worker;

TEST(Worker, JobsRunInOrderAndThrowAtTheWait) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "on a thread" : "at once");
    std::vector<int> done;
    Worker w;
    for (int i = 1; i <= 3; i++) w.start([&done, i] { done.push_back(i); }, threaded);
    w.wait();
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));

    EXPECT_NO_THROW(w.start([] { throw std::runtime_error("job failed"); }, threaded));
    EXPECT_THROW(
        try { w.wait(); } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "job failed");
          throw;
        },
        std::runtime_error);
    EXPECT_NO_THROW(w.wait());  // thrown once

    bool finished = false;
    {
      Worker last;
      last.start(
          [&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
          },
          threaded);
    }
    EXPECT_TRUE(finished);
  }
}
