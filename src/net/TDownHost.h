#pragma once

#include "util/InstallerServices.h"
#include "util/TFile.h"

#include <memory>

#include <QReadWriteLock>
#include <QString>

namespace solvane {

class ArrivingParts;

// What a download worker needs from the installer window, and nothing more.
// TFormMain implements it; tests use a recording fake. Every member is called
// on the worker's thread, so of the services only those for any thread.
class TDownHost : public InstallerServices {
public:
  // Log (LogSink) and SetProgress (ProgressSink) take Lock for writing
  // themselves, so the worker may call them while it holds Lock for writing.

  // Recomputes the download caption and position from the workers' counters.
  virtual void SetDownProgress() = 0;
  // Writes the state file from the workers' lists; called with Lock released.
  virtual void SaveStatus() = 0;
  // Starts unpacking a finished archive; called while the worker holds Lock
  // for writing, so it must not wait for anything that needs the lock.
  virtual void Extract(const QString& FileName) = 0;
  // The installer-wide lock, recursive: a writer may take it again. Guards
  // the workers' lists and the byte counters. Take it through HostReadLock
  // and HostWriteLock (util/HostLock.h).
  virtual QReadWriteLock& Lock() = 0;
  // Why the archive a mirror sent for `fileName`, now at `localFile`, cannot
  // be unpacked (damaged, truncated, more than its catalogue allows), or
  // empty when it can. Such bytes are a failure of the mirror, and the file
  // is asked of the next server. A host that cannot tell takes every archive.
  virtual QString ArchiveFault(const QString& fileName, const QString& localFile) {
    (void)fileName;
    (void)localFile;
    return {};
  }
  // An archive of at least TDown::StreamFrom bytes is about to be fetched
  // into `localFile`: the host may unpack it while it arrives and returns what
  // the transfer reports its bytes to, or null to unpack it once whole. Asked
  // again for every attempt; an attempt that is not followed by Extract of
  // the same file (a stop, a failure, a digest that did not match) yields
  // nothing of what the host unpacked from it.
  virtual std::shared_ptr<ArrivingParts> ArrivalFor(const TFile& entry, const QString& localFile) {
    (void)entry;
    (void)localFile;
    return nullptr;
  }
  // Adds `bytes` (negative: takes them back) to the bytes of all concluded
  // downloads; takes Lock for writing itself, like Log.
  virtual void AddProgress(qint64 bytes) = 0;
};

} // namespace solvane
