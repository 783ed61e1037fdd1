/*
 * Counts failures in a row per mirror under one mutex; a count that reaches kSkipAfter stays
 * there.
 */
#include "net/MirrorHealth.h"

namespace solvane {

bool MirrorHealth::Usable(const QString& mirror) const {
  std::lock_guard lock(mutex_);
  return failuresInARow_.value(mirror) < kSkipAfter;
}

bool MirrorHealth::Failed(const QString& mirror) {
  std::lock_guard lock(mutex_);
  int& count = failuresInARow_[mirror];
  if (count >= kSkipAfter) return false;
  return ++count == kSkipAfter;
}

void MirrorHealth::Served(const QString& mirror) {
  std::lock_guard lock(mutex_);
  int& count = failuresInARow_[mirror];
  // A late success from another worker must not bring a skipped mirror back.
  if (count < kSkipAfter) count = 0;
}

} // namespace solvane
