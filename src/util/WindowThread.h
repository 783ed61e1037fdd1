#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace solvane {

// Runs `work` on the thread that `context` lives in, through that thread's
// event queue; callable from any thread. Work posted to an object that is
// destroyed before it runs is dropped with it. Everything the posting thread
// wrote before the call is visible to `work`, also to ThreadSanitizer.
void PostToWindowThread(QObject* context, std::function<void()> work);

// Hands values from any thread to the thread that `context` lives in,
// keeping at most one hand-over queued there: a value posted while the one
// before still waits takes its place, so `apply` sees only the newest and a
// fast sender never floods the window's queue. Posted on that thread itself,
// the value is applied at once, and a value still queued from another thread,
// older than it, is dropped. Hand-overs still queued when `context` is
// destroyed are dropped with it.
template <typename Value>
class WindowThreadMailbox {
public:
  WindowThreadMailbox(QObject* context, std::function<void(const Value&)> apply)
      : context_(context), box_(std::make_shared<Box>()) {
    box_->apply = std::move(apply);
  }

  void Post(Value value) {
    if (QThread::currentThread() == context_->thread()) {
      {
        std::lock_guard lock(box_->mutex);
        box_->latest.reset();
      }
      box_->apply(value);
      return;
    }
    std::lock_guard lock(box_->mutex);
    const bool queued = box_->latest.has_value();
    box_->latest = std::move(value);
    if (queued) return;
    PostToWindowThread(context_, [box = box_] {
      std::optional<Value> latest;
      {
        std::lock_guard taken(box->mutex);
        latest.swap(box->latest);
      }
      if (latest) box->apply(*latest);
    });
  }

private:
  // Shared with the queued hand-over, which may outlive the mailbox.
  struct Box {
    std::mutex mutex;
    std::optional<Value> latest;  // posted, not yet applied
    std::function<void(const Value&)> apply;
  };
  QObject* context_;
  std::shared_ptr<Box> box_;
};

// Runs `work` on a thread of its own and waits for it on the calling thread,
// which meanwhile goes on processing its events: the window repaints, its
// animations run and it answers the user. An exception that leaves `work` is
// rethrown here. The end of `work` comes back through PostToWindowThread, so
// everything `work` wrote is visible afterwards. The calling thread must be
// one with a Qt event dispatcher (the window's thread). `work` must not touch
// the window: it runs while the window's handlers may run too.
void RunOffWindowThread(const std::function<void()>& work);

template <typename Result>
Result RunOffWindowThread(const std::function<Result()>& work) {
  std::optional<Result> result;
  RunOffWindowThread(std::function<void()>([&] { result.emplace(work()); }));
  return std::move(*result);
}

} // namespace solvane
