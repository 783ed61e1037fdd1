// The one thread owner: its end reaches the window's thread after the join,
// a stop request reaches the body, and an end whose worker is gone is dropped.
#include "util/Worker.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace solvane {
namespace {

using namespace std::chrono_literals;

// A body that runs until it is asked to stop, bounded.
void RunUntilStopped(const Worker& worker, std::atomic<int>& polls) {
  for (int i = 0; i < 30000 && !worker.isInterruptionRequested(); ++i) {
    ++polls;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(WorkerTest, TheEndRunsOnTheWindowsThreadAfterTheJoinAndSeesTheBodysWork) {
  QObject window;
  Worker worker;
  std::thread::id bodyThread;
  int written = 0;
  int ends = 0;
  bool joinedAtEnd = false;
  worker.start([&] {
        bodyThread = std::this_thread::get_id();
        written = 42;
      },
      &window, [&] {
        ++ends;
        EXPECT_EQ(QThread::currentThread(), window.thread());
        EXPECT_EQ(written, 42);
        joinedAtEnd = worker.isFinished() && !worker.isRunning() && worker.wait(0ms);
      });
  ASSERT_TRUE(test::waitFor([&] { return ends == 1; }));
  EXPECT_NE(bodyThread, std::this_thread::get_id());
  EXPECT_TRUE(joinedAtEnd);

  // A second run on the same worker ends once more.
  worker.start([&] { written = 7; }, &window, [&] { ++ends; });
  ASSERT_TRUE(test::waitFor([&] { return ends == 2; }));
  EXPECT_EQ(written, 7);
}

TEST(WorkerTest, AStopRequestReachesTheBodyAndAStartClearsIt) {
  Worker worker;
  std::atomic<int> polls{0};
  EXPECT_FALSE(worker.isRunning());
  EXPECT_FALSE(worker.isFinished());
  worker.requestInterruption();  // before the start: cleared by it
  worker.start([&] { RunUntilStopped(worker, polls); });
  ASSERT_TRUE(test::waitFor([&] { return polls > 5; }));
  EXPECT_TRUE(worker.isRunning());
  EXPECT_FALSE(worker.wait(20ms)) << "the wait ended while the body ran";
  std::atomic<int> secondBody{0};
  worker.start([&] { ++secondBody; });  // ignored while the first runs
  worker.requestInterruption();
  worker.wait();
  EXPECT_TRUE(worker.isFinished());
  EXPECT_FALSE(worker.isRunning());
  EXPECT_EQ(secondBody, 0);
}

TEST(WorkerTest, TheDestructorStopsTheBodyAndWaitsForIt) {
  std::atomic<int> polls{0};
  std::atomic<bool> returned{false};
  {
    Worker worker;
    worker.start([&] {
      RunUntilStopped(worker, polls);
      returned = true;
    });
    ASSERT_TRUE(test::waitFor([&] { return polls > 0; }));
  }
  EXPECT_TRUE(returned);
}

TEST(WorkerTest, AnEndIsDroppedWhenItsWorkerOrItsReceiverIsGoneFirst) {
  QObject window;
  int ends = 0;
  {
    Worker worker;
    worker.start([] {}, &window, [&] { ++ends; });
    worker.wait();  // the end is posted, not yet delivered
  }
  {
    auto receiver = std::make_unique<QObject>();
    Worker worker;
    worker.start([] {}, receiver.get(), [&] { ++ends; });
    worker.wait();
    receiver.reset();
  }
  // Bounded: whatever was posted has been handled once this loop is through.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(ends, 0);
}

TEST(WorkerTest, TheEndMayDestroyItsWorker) {
  QObject window;
  auto worker = std::make_unique<Worker>();
  bool ended = false;
  worker->start([] {}, &window, [&] {
    worker.reset();
    ended = true;
  });
  ASSERT_TRUE(test::waitFor([&] { return ended; }));
  EXPECT_EQ(worker, nullptr);
}

TEST(WorkerTest, AWaitFromTheBodyItselfReturnsAtOnce) {
  Worker worker;
  std::atomic<bool> waited{false};
  worker.start([&] {
    worker.wait();
    waited = true;
  });
  EXPECT_TRUE(worker.wait(30s)) << "the body waits for itself";
  EXPECT_TRUE(waited);
}

} // namespace
} // namespace solvane
