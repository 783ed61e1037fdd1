#pragma once

#include <QtGlobal>

#include <limits>

namespace solvane {

// a + b, held at the 64-bit bounds instead of wrapping: byte counts summed
// from figures that came from outside must never turn negative.
inline qint64 SaturatingAdd(qint64 a, qint64 b) {
  qint64 sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace solvane
