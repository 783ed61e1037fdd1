#pragma once

#include <QtGlobal>

namespace solvane {

// The time the downloads of one pass spend waiting for a server to come
// back, added up, against the longest total wait allowed. Fed with a steady
// clock's milliseconds on every progress report; not thread-safe (the caller
// holds the window's lock).
class ReconnectBudget {
public:
  // A negative limit waits without end.
  void Reset(qint64 limitMs) {
    limitMs_ = limitMs;
    waitedMs_ = 0;
    waiting_ = false;
    spent_ = false;
  }

  // Notes whether a download waits to reconnect at `nowMs`. True exactly
  // once: on the report that brings the total wait to the limit.
  bool Note(bool waiting, qint64 nowMs) {
    if (waiting_ && nowMs > lastMs_) waitedMs_ += nowMs - lastMs_;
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
  bool waiting_ = false;
  bool spent_ = false;
};

} // namespace solvane
