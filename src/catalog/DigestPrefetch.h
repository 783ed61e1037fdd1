#pragma once

#include "util/WorkerPool.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <future>
#include <string>

namespace solvane {

// Computes file digests ahead on a WorkerPool while one consumer (the
// window's thread) asks for them in its own order. The consumer never sees a
// difference from computing each digest itself, except that it waits less.
// Prefetch and Digest are called from the consumer's thread only.
class DigestPrefetch {
public:
  using DigestFunction = std::function<QString(const QString& path)>;

  // `threads` < 1 means one per core.
  explicit DigestPrefetch(DigestFunction digest, int threads = 0);
  // Drops the digests not yet started and waits for the running ones.
  ~DigestPrefetch();
  DigestPrefetch(const DigestPrefetch&) = delete;
  DigestPrefetch& operator=(const DigestPrefetch&) = delete;

  // Queues the digest of `path`; a path queued twice is computed twice.
  void Prefetch(const QString& path);

  // The digest of `path`: the oldest prefetched one for it, waiting for it
  // and calling `whileWaiting` about every 10 ms meanwhile; computed here when
  // none was prefetched.
  QString Digest(const QString& path, const std::function<void()>& whileWaiting);

private:
  DigestFunction digest_;
  // Paths and digests cross between threads as plain UTF-16 copies, never as
  // implicitly shared Qt texts.
  QHash<QString, QList<std::shared_future<std::u16string>>> pending_;
  WorkerPool pool_;  // last: stopped before the rest goes
};

} // namespace solvane
