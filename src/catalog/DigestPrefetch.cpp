#include "catalog/DigestPrefetch.h"

#include <chrono>
#include <memory>
#include <utility>

namespace solvane {

DigestPrefetch::DigestPrefetch(DigestFunction digest, int threads) : digest_(std::move(digest)), pool_(threads) {}

// The pool drops the digests not started (their futures report a broken
// promise; nobody waits on them now) and waits for the running ones.
DigestPrefetch::~DigestPrefetch() = default;

void DigestPrefetch::Prefetch(const QString& path) {
  auto digest = std::make_shared<std::promise<std::u16string>>();
  pending_[path].append(digest->get_future().share());
  pool_.Post([this, path = path.toStdU16String(), digest] {
    try {
      digest->set_value(digest_(QString::fromStdU16String(path)).toStdU16String());
    } catch (...) {
      digest->set_exception(std::current_exception());
    }
  });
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
