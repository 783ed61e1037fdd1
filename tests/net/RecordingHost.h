#pragma once

#include "net/TDown.h"
#include "net/TDownHost.h"
#include "support/FakeServices.h"
#include "util/HostLock.h"


#include <atomic>
#include <ostream>
#include <functional>
#include <future>
#include <vector>

namespace solvane::test {

// A download host that records what the worker asks of it. Like the window,
// it takes the lock for writing in Log, SetProgress, SetDownProgress and
// SaveStatus, so lock mistakes of the worker show up as deadlocks here.
class RecordingHost : public FakeServices<TDownHost> {
public:
  using Line = LogLine;
  using Caption = RecordingProgress::Step;
  struct Lists {
    TFiles toDownload, completed, failed;
  };

  RecordingHost() {
    phrases.pattern = QStringLiteral("[%1] %FILENAME% %COUNT%");
    takenByServices = &lock_;
  }

  FileQueues queues;        // the installer's lists of the worker
  TDown* worker = nullptr;  // whose lists SaveStatus records

  void SetDownProgress() override {
    HostWriteLock lock(lock_);
    ++downProgress_;
  }
  void SaveStatus() override {
    HostWriteLock lock(lock_);
    saves_.push_back({worker->ToDownload, worker->Completed, worker->Failed});
  }
  void Extract(const QString& FileName) override {
    // The hand-off happens under the worker's write lock: no one else may read.
    const bool othersLockedOut = !std::async(std::launch::async, [this] {
                                    const bool got = lock_.tryLockForRead();
                                    if (got) lock_.unlock();
                                    return got;
                                  }).get();
    HostWriteLock lock(lock_);
    extracted_.push_back(FileName);
    extractedUnderLock_ = extractedUnderLock_ && othersLockedOut;
  }
  QReadWriteLock& Lock() override { return lock_; }
  // Set before the worker starts: why an archive cannot be unpacked.
  std::function<QString(const QString& fileName, const QString& localFile)> archiveFault;
  QString ArchiveFault(const QString& fileName, const QString& localFile) override {
    return archiveFault ? archiveFault(fileName, localFile) : QString();
  }
  void AddProgress(qint64 bytes) override {
    HostWriteLock lock(lock_);
    total_ += bytes;
  }

  std::vector<Line> lines() const {
    const QList<Line> all = log.lines();
    return {all.begin(), all.end()};
  }
  std::vector<Caption> captions() const {
    const QList<Caption> all = progress.steps();
    return {all.begin(), all.end()};
  }
  std::vector<Lists> saves() const {
    HostReadLock lock(lock_);
    return saves_;
  }
  std::vector<QString> extracted() const {
    HostReadLock lock(lock_);
    return extracted_;
  }
  bool extractedUnderLock() const {
    HostReadLock lock(lock_);
    return extractedUnderLock_;
  }
  int downProgress() const {
    HostReadLock lock(lock_);
    return downProgress_;
  }
  qint64 total() const {
    HostReadLock lock(lock_);
    return total_;
  }
  // The worker's lists now, read under the lock as the window reads them.
  Lists current() const {
    HostReadLock lock(lock_);
    return {worker->ToDownload, worker->Completed, worker->Failed};
  }
  bool logged(const Line& line) const { return log.logged(line); }

private:
  mutable QReadWriteLock lock_{QReadWriteLock::Recursive};
  std::vector<Lists> saves_;
  std::vector<QString> extracted_;
  bool extractedUnderLock_ = true;
  int downProgress_ = 0;
  qint64 total_ = 0;
};

} // namespace solvane::test
