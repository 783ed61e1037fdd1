/*
 * Keeps a short queue of timed bar positions, trimmed as new ones arrive, and divides the bytes
 * between its two ends by the time between them.
 */
#include "app/TransferRate.h"

#include <algorithm>

namespace solvane {

void TransferRate::Add(qint64 nowMs, qint64 position) {
  if (!samples_.empty() && nowMs < samples_.back().ms) samples_.clear();  // a clock that went back
  samples_.push_back({nowMs, position});
  while (samples_.size() > 2 && samples_[1].ms <= nowMs - kWindowMs) samples_.pop_front();
}

double TransferRate::KilobytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const qint64 bytes = std::max<qint64>(0, last.position - first.position);
  // Two samples 200 ms and 102400 bytes apart count as one second: 100 KB/s, not 500.
  const qint64 span = std::max(kShortestSpanMs, last.ms - first.ms);
  return double(bytes) / 1024.0 / (double(span) / 1000.0);
}

} // namespace solvane
