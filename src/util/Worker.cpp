#include "util/Worker.h"

#include "util/WindowThread.h"

namespace solvane {

Worker::~Worker() {
  requestInterruption();
  wait();
}

void Worker::start(std::function<void()> body, QObject* endsOn, std::function<void()> ended) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Running) return;
  JoinEnded();
  interruptionRequested_ = false;
  state_ = State::Running;
  try {
    // Assigned under the lock, which the body's end takes too: whoever sees
    // the end also sees thread_.
    thread_ = std::thread([this, body = std::move(body), endsOn, ended = std::move(ended)]() mutable {
      Run(body, endsOn, std::move(ended));
    });
  } catch (...) {
    state_ = State::Idle;
    throw;
  }
}

void Worker::Run(const std::function<void()>& body, QObject* endsOn, std::function<void()> ended) {
  body();
  {
    std::lock_guard lock(mutex_);
    state_ = State::Finished;
    returned_.notify_all();
  }
  // Whoever destroys the worker joins this thread first, so the worker is
  // still there for the rest of this function.
  if (!ended || !endsOn) return;
  PostToWindowThread(endsOn, [this, alive = std::weak_ptr<char>(alive_), ended = std::move(ended)] {
    if (alive.expired()) return;
    {
      std::lock_guard lock(mutex_);
      JoinEnded();
    }
    ended();
  });
}

void Worker::JoinEnded() {
  if (state_ != State::Running && thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void Worker::wait() {
  std::unique_lock lock(mutex_);
  if (thread_.get_id() == std::this_thread::get_id()) return;
  returned_.wait(lock, [this] { return state_ != State::Running; });
  JoinEnded();
}

bool Worker::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  if (!returned_.wait_for(lock, timeout, [this] { return state_ != State::Running; })) return false;
  JoinEnded();
  return true;
}

} // namespace solvane
