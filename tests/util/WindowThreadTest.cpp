// Work run away from the window's thread: its result and its exceptions come
// back, and the window's thread goes on handling its events meanwhile; values
// handed to the window keep one update queued.
#include "util/AppError.h"
#include "util/WindowThread.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using namespace std::chrono_literals;

TEST(RunOffWindowThreadTest, GivesBackTheResultOrTheException) {
  const std::thread::id window = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_EQ(RunOffWindowThread<int>([&] {
              ranOn = std::this_thread::get_id();
              return 42;
            }),
            42);
  EXPECT_NE(ranOn, window) << "the work ran on the window's thread";

  EXPECT_THROW(RunOffWindowThread<int>([]() -> int { throw AppError(QStringLiteral("no connection")); }), AppError);
  try {
    RunOffWindowThread(std::function<void()>([] { throw std::runtime_error("refused"); }));
    ADD_FAILURE() << "the exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
}

// The work waits until the window's thread has handled an event posted
// before the call; were the work run on the window's thread, that event
// could not run and the bounded wait would end with `seen` false.
TEST(RunOffWindowThreadTest, TheWindowsThreadHandlesEventsWhileTheWorkRuns) {
  std::atomic<bool> handled{false};
  int timersFired = 0;
  QTimer::singleShot(0, [&] {
    ++timersFired;
    handled = true;
  });
  const bool seen = RunOffWindowThread<bool>([&] {
    for (int i = 0; i < 3000 && !handled; ++i) std::this_thread::sleep_for(10ms);
    return handled.load();
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(timersFired, 1);

  // Called again from inside an event (as a window handler is), it works the same.
  bool nested = false;
  QTimer::singleShot(0, [&] { nested = RunOffWindowThread<bool>([] { return true; }); });
  for (int i = 0; i < 500 && !nested; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(nested);
}


// However many values a worker posts while the window is busy, one update
// reaches the window, with the newest value; the next post queues again.
TEST(WindowThreadMailboxTest, KeepsOneUpdateQueuedWithTheNewestValue) {
  QObject window;
  std::vector<int> applied;
  std::vector<bool> onWindowThread;
  WindowThreadMailbox<int> mailbox(&window, [&](const int& value) {
    applied.push_back(value);
    onWindowThread.push_back(QThread::currentThread() == window.thread());
  });
  std::thread worker([&] {
    for (int i = 1; i <= 1000; ++i) mailbox.Post(i);
  });
  worker.join();  // the window's thread handled no event meanwhile
  ASSERT_TRUE(test::waitFor([&] { return !applied.empty(); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(applied, std::vector<int>{1000});

  std::thread again([&] { mailbox.Post(7); });
  again.join();
  ASSERT_TRUE(test::waitFor([&] { return applied.size() == 2; }));
  EXPECT_EQ(applied.back(), 7);
  EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true}));
}

// Posted on the window's thread, a value is applied before Post returns, and
// the older value a worker left queued is not applied after it.
TEST(WindowThreadMailboxTest, APostOnTheWindowsThreadAppliesAtOnceOverAQueuedOne) {
  QObject window;
  std::vector<int> applied;
  WindowThreadMailbox<int> mailbox(&window, [&](const int& value) { applied.push_back(value); });
  std::thread worker([&] { mailbox.Post(1); });
  worker.join();
  mailbox.Post(2);
  EXPECT_EQ(applied, std::vector<int>{2});
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(applied, std::vector<int>{2});
}

TEST(WindowThreadMailboxTest, AnUpdateQueuedForAWindowThatIsGoneIsDropped) {
  int applied = 0;
  {
    QObject window;
    WindowThreadMailbox<int> mailbox(&window, [&](const int&) { ++applied; });
    std::thread worker([&] { mailbox.Post(1); });
    worker.join();
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(applied, 0);
}

} // namespace
} // namespace solvane
