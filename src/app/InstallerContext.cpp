/*
 * Changes the installer's shared byte counters and collects what a pass lost. Counter changes take
 * Lock, while the loss lists have a mutex of their own and are handed out as copies, so a reader
 * can walk one while a worker adds to it.
 */
#include "app/InstallerContext.h"

#include "util/HostLock.h"
#include "util/Saturating.h"

namespace solvane {

void InstallerContext::SetTotal(qint64 bytes) {
  HostWriteLock locker(Lock);
  total_ = bytes;
}

void InstallerContext::SetTotalProgress(qint64 bytes) {
  HostWriteLock locker(Lock);
  totalProgress_ = bytes;
}

void InstallerContext::AddProgress(qint64 bytes) {
  HostWriteLock locker(Lock);
  // A sum beyond the range of qint64 stops at the limit instead of overflowing.
  totalProgress_ = SaturatingAdd(totalProgress_, bytes);
}

void InstallerContext::ResetCounters() {
  HostWriteLock locker(Lock);
  total_ = 0;
  totalProgress_ = 0;
}

void InstallerContext::KeepPassBytes() {
  HostReadLock locker(Lock);
  // The read lock keeps the setters out between the two loads, so both numbers belong to the same
  // moment.
  passBytes_ = PassBytes{total_.load(), totalProgress_.load()};
}

void InstallerContext::ResetFailures() {
  std::lock_guard guard(failuresMutex_);
  failedArchives_.clear();
  rejectedLists_.clear();
  refusedEntries_.clear();
}

void InstallerContext::AddFailedArchive(const QString& archive) {
  std::lock_guard guard(failuresMutex_);
  // The report names files below the target folder.
  TFile entry;
  // With TargetDir "D:/Solvane/", "D:/Solvane/a/b.7z" becomes "a/b.7z"; a path elsewhere is kept
  // whole.
  entry.FileName = archive.startsWith(TargetDir) ? archive.mid(TargetDir.size()) : archive;
  failedArchives_ << entry;
}

TFiles InstallerContext::FailedArchives() const {
  std::lock_guard guard(failuresMutex_);
  return failedArchives_;
}

void InstallerContext::AddRejectedList(const TFile& list) {
  std::lock_guard guard(failuresMutex_);
  rejectedLists_ << list;
}

TFiles InstallerContext::RejectedLists() const {
  std::lock_guard guard(failuresMutex_);
  return rejectedLists_;
}

void InstallerContext::AddRefusedEntry(const TFile& entry) {
  std::lock_guard guard(failuresMutex_);
  refusedEntries_ << entry;
}

TFiles InstallerContext::RefusedEntries() const {
  std::lock_guard guard(failuresMutex_);
  return refusedEntries_;
}

} // namespace solvane
