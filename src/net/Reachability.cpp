/*
 * Remembers reached servers in one process-wide set keyed by ServerOf(url), so URLs with the same
 * key share an entry that Reached adds and Lost removes.
 */
#include "net/Reachability.h"

#include "net/HttpUrl.h"

#include <QSet>

#include <mutex>

namespace solvane::Reachability {

namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold Mutex() while using the set; only its first construction is thread-safe by itself.
QSet<QString>& Servers() {
  static QSet<QString> servers;
  return servers;
}

} // namespace

bool Known(const QString& url) {
  const QString server = ServerOf(url);
  std::lock_guard lock(Mutex());
  return !server.isEmpty() && Servers().contains(server);
}

void Reached(const QString& url) {
  const QString server = ServerOf(url);
  if (server.isEmpty()) return;
  std::lock_guard lock(Mutex());
  Servers().insert(server);
}

void Lost(const QString& url) {
  const QString server = ServerOf(url);
  std::lock_guard lock(Mutex());
  Servers().remove(server);
}

} // namespace solvane::Reachability
