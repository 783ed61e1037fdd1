#pragma once

#include "removal/InstallRecord.h"
#include "util/TFile.h"

#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace solvane {

// The installer-wide state that the window's thread, the log and the workers
// share. TFormMain owns one; units get a reference. Logs and the log file
// change only while a writer holds Lock; the lock is recursive so a writer
// that logs may take it again.
class InstallerContext {
public:
  QString TargetDir;   // target folder, ending in "/"
  QString Logs;        // log entries waiting to be written
  QString ExeVersion;  // the installer's own version text
  QReadWriteLock Lock{QReadWriteLock::Recursive};

  // The workers' lists, guarded by Lock. They exist for the whole run: a
  // worker works on its own, a fresh worker starts them empty, and the lists
  // of a worker this mode does not have stay empty.
  FileQueues SmallFiles;  // the small files' download worker
  FileQueues LargeFiles;  // the large files' download worker
  FileQueues Offline;     // the offline worker: ToDo is its ToExtract

  // The installation's record in the target folder: what a removal may take.
  // Any thread (it has its own mutex; never taken under it: Lock).
  InstallRecordWriter Record;

  // Bytes of the whole run (Total) and of its concluded files
  // (TotalProgress). Changed only here, each under Lock for writing (taken
  // again when the caller holds it), so that a reader holding Lock sees them
  // agree with the lists; readable from any thread with or without Lock.
  qint64 Total() const { return total_.load(); }
  qint64 TotalProgress() const { return totalProgress_.load(); }
  void SetTotal(qint64 bytes);
  void SetTotalProgress(qint64 bytes);
  void AddProgress(qint64 bytes);  // negative: takes bytes back
  void ResetCounters();            // both to 0

  // Both counters as they stood when the pass's transfers ended, before the
  // installation check takes the counters for its own bar; the run's outcome
  // reports them. Window's thread only.
  struct PassBytes {
    qint64 planned = 0;
    qint64 fetched = 0;
  };
  void KeepPassBytes();
  void ForgetPassBytes() { passBytes_.reset(); }
  std::optional<PassBytes> KeptPassBytes() const { return passBytes_; }

  // What the current pass lost: archives that failed to unpack (names below
  // the target folder), file lists the plan could not use and entries it
  // refused (paths outside the target folder). Any thread adds; the window's
  // thread reads and resets.
  void ResetFailures();
  void AddFailedArchive(const QString& archive);  // full path
  TFiles FailedArchives() const;
  void AddRejectedList(const TFile& list);
  TFiles RejectedLists() const;
  void AddRefusedEntry(const TFile& entry);
  TFiles RefusedEntries() const;

private:
  std::atomic<qint64> total_{0};
  std::atomic<qint64> totalProgress_{0};
  std::optional<PassBytes> passBytes_;

  mutable std::mutex failuresMutex_;
  TFiles failedArchives_;
  TFiles rejectedLists_;
  TFiles refusedEntries_;
};

} // namespace solvane
