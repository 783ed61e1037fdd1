#pragma once

#include <QtGlobal>

#include <deque>

namespace solvane {

// The download rate the progress caption shows: the bytes the bar advanced
// over the last few seconds, divided by that time. Data that arrives in
// bursts (a rate-limited server, a slow link) reads as its average instead
// of "0.00 KB/s" between the bursts. Fed with the bar's position and a
// steady clock's milliseconds on every progress report; not thread-safe (the
// caller holds the window's lock).
class TransferRate {
public:
  static constexpr qint64 kWindowMs = 3000;
  // The shortest time a rate is taken over, so that the first report of a
  // pass does not read as a burst of unlimited speed.
  static constexpr qint64 kShortestSpanMs = 1000;

  void Add(qint64 nowMs, qint64 position);
  // Kilobytes (1024 bytes) per second; never negative (a pass that starts
  // again, or a file taken back, moves the bar back).
  double KilobytesPerSecond() const;
  void Reset() { samples_.clear(); }

private:
  struct Sample {
    qint64 ms;
    qint64 position;
  };
  // The newest sample at or before the window's start stays as its anchor.
  std::deque<Sample> samples_;
};

} // namespace solvane
