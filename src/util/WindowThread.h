#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace solvane {

// Runs `work` on the thread that `context` lives in, through that thread's
// event queue; callable from any thread. Work posted to an object that is
// destroyed before it runs is dropped with it. Everything the posting thread
// wrote before the call is visible to `work`, also to ThreadSanitizer.
void PostToWindowThread(QObject* context, std::function<void()> work);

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
