#pragma once

#include <QtGlobal>

namespace solvane {

// The process-wide cap on the download rate, in bytes per second, shared out
// evenly among the connections that are receiving a body at the time: both
// download workers and all their connections together stay under it. Every
// connection gives libcurl its share as the receive-speed limit and looks at
// the share again while it receives, so a connection that starts or ends
// changes the others' shares within a second. Any thread.
class RateLimit {
public:
  // 0: no cap.
  static void SetCap(qint64 bytesPerSecond);
  static qint64 Cap();
  // Connections receiving now.
  static int Active();

  // One connection's share of `cap` among `active` connections: 0 (no limit)
  // without a cap, else cap / active, at least 1.
  static qint64 Share(qint64 cap, int active);
  // The slowest rate a connection may keep before it counts as stalled: the
  // given floor, lowered under a cap so that a fair share of it never falls
  // below the floor.
  static long Floor(long floor);

  // A connection counts as receiving while one of these lives.
  class Member {
  public:
    Member();
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
    // This connection's share now; 0: no limit.
    qint64 Share() const;
  };
};

} // namespace solvane
