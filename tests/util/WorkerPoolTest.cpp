// The one pool: every job runs once on one of its threads, its end drops
// what is still queued and waits for what runs, and RunParallel stops at the
// first exception and hands it back.
#include "util/WorkerPool.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, RunParallelRunsEveryIndexOnceOnAtMostTheThreadsAsked) {
  const struct {
    qsizetype count;
    int threads;
  } cases[] = {{0, 3}, {1, 3}, {200, 1}, {200, 3}, {50, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " jobs on " << c.threads);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
    std::mutex mutex;
    std::set<std::thread::id> threads;
    RunParallel(c.count, c.threads, [&](qsizetype index) {
      ++runs[static_cast<std::size_t>(index)];
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    const int limit = c.threads > 0 ? c.threads : WorkerPool::IdealThreadCount();
    EXPECT_LE(static_cast<int>(threads.size()), limit);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "a job ran on the caller's thread";
  }
}

TEST(WorkerPoolTest, RunParallelStartsNoIndexAfterTheFirstExceptionAndRethrowsIt) {
  std::vector<qsizetype> ran;
  try {
    RunParallel(10, 1, [&](qsizetype index) {
      ran.push_back(index);
      if (index == 2) throw std::runtime_error("job 2 failed");
    });
    ADD_FAILURE() << "the exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 2 failed");
  }
  EXPECT_EQ(ran, (std::vector<qsizetype>{0, 1, 2}));
}

TEST(WorkerPoolTest, WaitForAllSeesEveryJobPostedFromAnyThread) {
  WorkerPool pool(4);
  std::atomic<int> done{0};
  {
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p)
      posters.emplace_back([&] {
        for (int i = 0; i < 100; ++i) pool.Post([&] { ++done; });
      });
    for (std::thread& t : posters) t.join();
  }
  pool.WaitForAll();
  EXPECT_EQ(done.load(), 300);
}

TEST(WorkerPoolTest, DestructionDropsQueuedJobsAndWaitsForRunningOnes) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> release{false};
  {
    WorkerPool pool(2);
    // Lets the running jobs end before the pool is taken down, also when the
    // assertion below returns early.
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = true; }
    } releaseFirst{release};
    for (int i = 0; i < 100; ++i)
      pool.Post([&] {
        ++started;
        for (int t = 0; t < 5000 && !release; ++t) std::this_thread::sleep_for(1ms);
        ++finished;
      });
    ASSERT_TRUE(test::waitFor([&] { return started == 2; }));
  }
  EXPECT_EQ(started.load(), finished.load());  // nothing still runs
  EXPECT_LT(finished.load(), 100);             // the queued rest was dropped
}

} // namespace
} // namespace solvane
