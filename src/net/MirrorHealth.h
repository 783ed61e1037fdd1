#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace solvane {

// How the mirrors of one run have fared, shared by the download workers: a
// mirror whose files failed kSkipAfter times in a row (no connection, an
// error status, a missing file, a digest that did not match) is skipped for
// the rest of the run. A file it served resets its count. Any thread.
class MirrorHealth {
public:
  static constexpr int kSkipAfter = 3;

  // Whether `mirror` is still tried.
  bool Usable(const QString& mirror) const;
  // Counts a failed file; true when this failure made the mirror skipped.
  bool Failed(const QString& mirror);
  void Served(const QString& mirror);

private:
  mutable std::mutex mutex_;
  QHash<QString, int> failuresInARow_;
};

} // namespace solvane
