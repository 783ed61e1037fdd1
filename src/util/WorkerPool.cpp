#include "util/WorkerPool.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>

namespace solvane {

int WorkerPool::IdealThreadCount() { return std::max(1, QThread::idealThreadCount()); }

WorkerPool::WorkerPool(int threads) {
  if (threads < 1) threads = IdealThreadCount();
  try {
    workers_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      workers_.push_back(std::make_unique<Worker>());
      workers_.back()->start([this] { Work(); });
    }
  } catch (...) {
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::WaitForAll() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job();
    job = nullptr;  // what it holds goes before the pool counts it done
    std::lock_guard lock(mutex_);
    if (--running_ == 0 && jobs_.empty()) idle_.notify_all();
  }
}

void RunParallel(qsizetype count, int threads, const std::function<void(qsizetype index)>& work) {
  if (threads < 1) threads = WorkerPool::IdealThreadCount();
  // The indices are known up front: the threads take them from a counter and
  // the caller waits by joining, so nothing passes between them through a
  // lock. ThreadSanitizer stops seeing a thread's locks once it has started a
  // QProcess (Qt starts processes with a raw clone), and callers of this one
  // do start processes.
  std::atomic<qsizetype> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  const auto takeIndices = [&] {
    while (!failed) {
      const qsizetype index = next.fetch_add(1);
      if (index >= count) return;
      try {
        work(index);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::unique_ptr<Worker>> workers;
    const qsizetype started = std::min<qsizetype>(threads, count);
    for (qsizetype i = 0; i < started; ++i) {
      workers.push_back(std::make_unique<Worker>());
      workers.back()->start(takeIndices);
    }
  }  // joins
  if (error) std::rethrow_exception(error);
}

} // namespace solvane
