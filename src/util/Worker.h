#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace solvane {

// The one way this program owns a thread besides the window's: a worker runs
// one body at a time on a std::thread of its own. It is not a QThread because
// Debian's Qt is not built for ThreadSanitizer: QThread's start and wait
// synchronise inside the Qt library, out of its sight, while a std::thread,
// this class's mutex and the hand-over of PostToWindowThread are all seen.
//
// Whoever owns the worker starts it, may ask its body to stop (the body polls
// isInterruptionRequested) and joins it: in wait(), or in the destructor. With
// an end handler, the worker hands its end to the thread of a QObject (the
// window's): there the thread is joined first and then the handler runs, so
// it sees everything the body wrote.
//
// start, wait and the destructor may be called from any thread (the owner's);
// the others from any thread at all. The body must not throw.
class Worker {
public:
  Worker() = default;
  // Asks the body to stop and waits for it; an end not handed over yet is
  // dropped with the worker.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `body` on a new thread; does nothing while a body still runs. With
  // `ended`, once the body has returned its thread is joined on the thread
  // of `endsOn` and `ended` runs there; the end is dropped when `endsOn` or
  // the worker is destroyed before. `endsOn` must outlive the body's thread
  // (it owns the worker, say), and a worker with an end handler is destroyed
  // on the thread of `endsOn`. `ended` may destroy the worker. Clears a
  // request to stop made before. Throws std::system_error when no thread can
  // be made.
  void start(std::function<void()> body, QObject* endsOn = nullptr, std::function<void()> ended = {});

  void requestInterruption() { interruptionRequested_ = true; }
  bool isInterruptionRequested() const { return interruptionRequested_; }

  // The body runs; the body has returned (after a start).
  bool isRunning() const { return state_ == State::Running; }
  bool isFinished() const { return state_ == State::Finished; }

  // Blocks until the body has returned and joins its thread; at once when
  // none runs, or when called from the body itself.
  void wait();
  // The same for at most `timeout`; whether the body has returned.
  bool wait(std::chrono::milliseconds timeout);

private:
  enum class State { Idle, Running, Finished };

  void Run(const std::function<void()>& body, QObject* endsOn, std::function<void()> ended);
  // With the lock held: joins the thread of a body that has returned.
  void JoinEnded();

  std::mutex mutex_;
  std::condition_variable returned_;
  std::atomic<State> state_{State::Idle};
  std::atomic<bool> interruptionRequested_{false};
  std::thread thread_;  // guarded by mutex_
  // An end handed over after the worker is gone finds this expired.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace solvane
