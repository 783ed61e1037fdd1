#include "net/RateLimit.h"

#include <algorithm>
#include <atomic>

namespace solvane {
namespace {

std::atomic<qint64> cap{0};
std::atomic<int> active{0};

// The most connections that receive at once: two workers of six each, with
// room to spare.
constexpr int kMostConnections = 16;

} // namespace

void RateLimit::SetCap(qint64 bytesPerSecond) { cap = std::max<qint64>(0, bytesPerSecond); }
qint64 RateLimit::Cap() { return cap; }
int RateLimit::Active() { return active; }

qint64 RateLimit::Share(qint64 limit, int receiving) {
  if (limit <= 0) return 0;
  if (receiving <= 1) return limit;
  return std::max<qint64>(1, limit / receiving);
}

long RateLimit::Floor(long floor) {
  const qint64 limit = cap;
  if (limit <= 0) return floor;
  return static_cast<long>(std::min<qint64>(floor, std::max<qint64>(1, limit / (2 * kMostConnections))));
}

RateLimit::Member::Member() { ++active; }
RateLimit::Member::~Member() { --active; }
qint64 RateLimit::Member::Share() const { return RateLimit::Share(cap, active); }

} // namespace solvane
