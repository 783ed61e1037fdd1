#pragma once

#include <QtGlobal>

#include <algorithm>

namespace solvane {

// The time the downloads of one pass spend waiting for a server to come
// back, added up, against the longest total wait allowed. Fed with a steady
// clock's milliseconds and the bytes fetched so far on every progress report;
// not thread-safe (the caller holds the window's lock).
//
// A wait is reported only once every connection of a file waits, which can
// be seconds after the server went; so the first report of a wait also counts
// the time since the bytes last moved (or since the previous wait ended).
class ReconnectBudget {
public:
  // A negative limit waits without end.
  void Reset(qint64 limitMs) {
    limitMs_ = limitMs;
    waitedMs_ = 0;
    waiting_ = false;
    spent_ = false;
    started_ = false;
  }

  // Notes whether a download waits to reconnect at `nowMs`, with `position`
  // bytes fetched. True exactly once: on the report that brings the total
  // wait to the limit.
  bool Note(bool waiting, qint64 nowMs, qint64 position) {
    if (!started_) {
      started_ = true;
      lastMs_ = lastMovedMs_ = countedToMs_ = nowMs;
      lastPosition_ = position;
    }
    if (position != lastPosition_) {
      lastPosition_ = position;
      lastMovedMs_ = nowMs;
    }
    if (waiting_)
      waitedMs_ += std::max<qint64>(0, nowMs - lastMs_);
    else if (waiting)
      waitedMs_ += std::max<qint64>(0, nowMs - std::max(lastMovedMs_, countedToMs_));
    if (waiting_ || waiting) countedToMs_ = nowMs;
    waiting_ = waiting;
    lastMs_ = nowMs;
    if (spent_ || limitMs_ < 0 || !waiting || waitedMs_ < limitMs_) return false;
    spent_ = true;
    return true;
  }

  qint64 WaitedMs() const { return waitedMs_; }

private:
  qint64 limitMs_ = -1;
  qint64 waitedMs_ = 0;
  qint64 lastMs_ = 0;
  qint64 lastMovedMs_ = 0;
  qint64 countedToMs_ = 0;
  qint64 lastPosition_ = 0;
  bool waiting_ = false;
  bool spent_ = false;
  bool started_ = false;
};

} // namespace solvane
