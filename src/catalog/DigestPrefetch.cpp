#include "catalog/DigestPrefetch.h"

#include <QThread>

#include <chrono>
#include <utility>

namespace solvane {

DigestPrefetch::DigestPrefetch(DigestFunction digest, int threads) : digest_(std::move(digest)) {
  if (threads < 1) threads = QThread::idealThreadCount(); // the cores this process may run on
  threads_.reserve(threads);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

DigestPrefetch::~DigestPrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear(); // their futures report a broken promise; nobody waits on them now
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DigestPrefetch::Prefetch(const QString& path) {
  Job job{path.toStdU16String(), {}};
  pending_[path].append(job.digest.get_future().share());
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void DigestPrefetch::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job.digest.set_value(digest_(QString::fromStdU16String(job.path)).toStdU16String());
    } catch (...) {
      job.digest.set_exception(std::current_exception());
    }
  }
}

QString DigestPrefetch::Digest(const QString& path, const std::function<void()>& whileWaiting) {
  auto found = pending_.find(path);
  if (found == pending_.end() || found->isEmpty()) return digest_(path);
  const std::shared_future<std::u16string> result = found->takeFirst();
  if (found->isEmpty()) pending_.erase(found);
  while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) whileWaiting();
  return QString::fromStdU16String(result.get());
}

} // namespace solvane
