/*
 * Guards and carries out the writing of a channel's files. PathRegistry holds the owner and places
 * of each reserved path and refuses a second claim; OutputSink expands a relative path into full
 * destinations, writes or copies there, and sorts the outcome into its report. The mutex covers
 * the report and the progress callback, not the file work, so threads can write different files in
 * parallel.
 */
#include "tools/publish/ChannelOutput.h"

#include "tools/publish/PublishError.h"

#include <algorithm>
#include <utility>

namespace solvane {

// The clash counts even when the two places differ. It throws before either map is changed, so
// both maps keep the same keys.
void PathRegistry::Reserve(const QString& path, int places, const QString& what) {
  const auto found = owners_.constFind(path);
  if (found != owners_.constEnd())
    throw PublishError(QStringLiteral("%1 and %2 would both be published as %3").arg(found.value(), what, path));
  owners_.insert(path, what);
  places_.insert(path, places);
}

// Places are bit flags, so a path reserved with kInstall | kUpdate (3) is found for either one.
QSet<QString> PathRegistry::PathsIn(int place) const {
  QSet<QString> paths;
  for (auto it = places_.cbegin(); it != places_.cend(); ++it)
    if (it.value() & place) paths.insert(it.key());
  return paths;
}

OutputSink::OutputSink(QString install, QString update, QString media, PublishProgress progress)
    : install_(std::move(install)), update_(std::move(update)), media_(std::move(media)),
      progress_(std::move(progress)) {}

void OutputSink::Write(const QString& path, int places, const QByteArray& bytes) {
  for (const QString& full : Destinations(path, places)) Record(full, WriteIfChanged(full, bytes));
}

void OutputSink::Copy(const QString& source, const QString& path, int places) {
  for (const QString& full : Destinations(path, places)) Record(full, CopyIfChanged(source, full));
}

void OutputSink::WriteOne(const QString& full, const QByteArray& bytes) { Record(full, WriteIfChanged(full, bytes)); }

// The callback runs with the lock held: its calls do not overlap, but it must not call back into
// this sink, since std::mutex is not recursive and would deadlock.
void OutputSink::Record(const QString& full, WriteOutcome outcome) {
  const std::lock_guard lock(mutex_);
  if (outcome == WriteOutcome::Written) {
    report_.written.append(full);
    if (progress_) progress_(QStringLiteral("wrote ") + full);
  } else {
    report_.unchanged.append(full);
  }
}

void OutputSink::Removed(const QStringList& files) {
  const std::lock_guard lock(mutex_);
  for (const QString& f : files) {
    report_.removed.append(f);
    if (progress_) progress_(QStringLiteral("removed ") + f);
  }
}

// The media folder gets one copy whatever the flags, so 3 with a media folder gives three
// destinations. The path is appended directly, so the folders must end with a slash.
QStringList OutputSink::Destinations(const QString& path, int places) const {
  QStringList full;
  if (places & kInstall) full.append(install_ + path);
  if (places & kUpdate) full.append(update_ + path);
  if (!media_.isEmpty()) full.append(media_ + path);
  return full;
}

// Threads append in an unpredictable order; sorting makes the report the same from run to run.
PublishReport OutputSink::Finish() {
  const std::lock_guard lock(mutex_);
  std::sort(report_.written.begin(), report_.written.end());
  std::sort(report_.unchanged.begin(), report_.unchanged.end());
  std::sort(report_.removed.begin(), report_.removed.end());
  return report_;
}

} // namespace solvane
