/*
 * Keeps idle connections in one deque per server, all behind one mutex: Give appends at the back,
 * Take removes from the back, and the surplus leaves at the front. Ownership moves with the
 * unique_ptr, so a taken connection is out of the pool until it is given back. Options are set
 * outside the lock, before a connection enters the deque and after it has left.
 */
#include "net/ConnectionPool.h"

#include "net/HttpUrl.h"

#include <deque>
#include <map>
#include <mutex>

namespace solvane::ConnectionPool {

namespace {

struct Idle {
  std::mutex mutex;
  std::map<QString, std::deque<std::unique_ptr<HttpConnection>>> byServer;  // oldest first
};

Idle& Pool() {
  static Idle* const pool = new Idle;  // never destroyed: threads may give back at exit
  return *pool;
}

} // namespace

std::unique_ptr<HttpConnection> Take(const QString& url, const HttpOptions& options) {
  const QString server = ServerOf(url);
  std::unique_ptr<HttpConnection> connection;
  if (!server.isEmpty()) {
    Idle& pool = Pool();
    std::lock_guard lock(pool.mutex);
    auto found = pool.byServer.find(server);
    if (found != pool.byServer.end() && !found->second.empty()) {
      connection = std::move(found->second.back());
      found->second.pop_back();
    }
  }
  if (!connection) return std::make_unique<HttpConnection>(options);
  connection->SetOptions(options);
  return connection;
}

void Give(const QString& url, std::unique_ptr<HttpConnection> connection) {
  const QString server = ServerOf(url);
  if (!connection || server.isEmpty()) return;
  // The last user's handlers may refer to what no longer exists.
  connection->SetOptions({});
  // Must be declared before the lock: locals are destroyed in reverse order, so the mutex is
  // released first. With 12 idle, a 13th pushes the front one into here.
  std::unique_ptr<HttpConnection> dropped;  // closed outside the lock
  Idle& pool = Pool();
  std::lock_guard lock(pool.mutex);
  auto& idle = pool.byServer[server];
  idle.push_back(std::move(connection));
  if (static_cast<int>(idle.size()) > kIdlePerServer) {
    dropped = std::move(idle.front());
    idle.pop_front();
  }
}

int IdleCount() {
  Idle& pool = Pool();
  std::lock_guard lock(pool.mutex);
  int count = 0;
  for (const auto& [server, idle] : pool.byServer) count += static_cast<int>(idle.size());
  return count;
}

} // namespace solvane::ConnectionPool
