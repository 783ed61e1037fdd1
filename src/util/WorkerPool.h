#pragma once

#include "util/Worker.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

// The one pool: a fixed set of Workers that run posted jobs, oldest first.
// The thread that makes the pool owns it; Post may be called from any
// thread. Jobs must not throw, and must not carry implicitly shared Qt
// values across (their reference counts live in the Qt library, where
// ThreadSanitizer cannot see them): give them plain copies.
class WorkerPool {
public:
  // `threads` < 1 means one per core this process may run on. Throws
  // std::system_error when a thread cannot be made.
  explicit WorkerPool(int threads = 0);
  // Drops the jobs not started yet and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);
  // Blocks until every job posted so far has run.
  void WaitForAll();

  // One per core this process may run on.
  static int IdealThreadCount();

private:
  void Work();
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job came, or the pool stops
  std::condition_variable idle_;  // no job is queued or running
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  int running_ = 0;                         // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::vector<std::unique_ptr<Worker>> workers_;
};

// Runs work(0) .. work(count - 1) on up to `threads` Workers (below 1: one per
// core), each index once. After the first exception no new index is started;
// the running ones finish, then that exception is rethrown here.
void RunParallel(qsizetype count, int threads, const std::function<void(qsizetype index)>& work);

} // namespace solvane
