#include "catalog/DigestPrefetch.h"

#include <QThread>

#include <chrono>
#include <utility>

namespace solvane {

DigestPrefetch::DigestPrefetch(DigestFunction digest, int threads)
    : digest_(std::move(digest)), cancelled_(std::make_shared<std::atomic<bool>>(false)) {
  pool_.setMaxThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
}

DigestPrefetch::~DigestPrefetch() {
  cancelled_->store(true);
  pool_.clear();
  pool_.waitForDone();
}

void DigestPrefetch::Prefetch(const QString& path) {
  auto promise = std::make_shared<std::promise<QString>>();
  pending_[path].append(promise->get_future().share());
  // The job owns copies of what it needs; a cancelled job still fulfils its
  // promise so that nothing waits on it for ever.
  pool_.start([digest = digest_, cancelled = cancelled_, promise, path] {
    try {
      promise->set_value(cancelled->load() ? QString() : digest(path));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
}

QString DigestPrefetch::Digest(const QString& path, const std::function<void()>& whileWaiting) {
  auto found = pending_.find(path);
  if (found == pending_.end() || found->isEmpty()) return digest_(path);
  const std::shared_future<QString> result = found->takeFirst();
  if (found->isEmpty()) pending_.erase(found);
  while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) whileWaiting();
  return result.get();
}

} // namespace solvane
