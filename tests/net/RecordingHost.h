#pragma once

#include "net/TDown.h"
#include "net/TDownHost.h"
#include "util/HostLock.h"


#include <atomic>
#include <ostream>
#include <future>
#include <vector>

namespace solvane::test {

// A download host that records what the worker asks of it. Like the window,
// it takes the lock for writing in Log, SetProgress, SetDownProgress and
// SaveStatus, so lock mistakes of the worker show up as deadlocks here.
class RecordingHost : public TDownHost {
public:
  struct Line {
    QString msg, color;
    friend bool operator==(const Line&, const Line&) = default;
    friend void PrintTo(const Line& l, std::ostream* os) { *os << l.color.toStdString() << ": " << l.msg.toStdString(); }
  };
  struct Caption {
    qint64 position;
    QString msg;
    friend bool operator==(const Caption&, const Caption&) = default;
    friend void PrintTo(const Caption& c, std::ostream* os) { *os << c.position << " " << c.msg.toStdString(); }
  };
  struct Lists {
    TFiles toDownload, completed, failed;
  };

  FileQueues queues;        // the installer's lists of the worker
  TDown* worker = nullptr;  // whose lists SaveStatus records

  void Log(const QString& Msg, LogColor color) override {
    HostWriteLock lock(lock_);
    lines_.push_back({Msg, LogColorName(color)});
  }
  void SetProgress(qint64 Position, const QString& Msg) override {
    HostWriteLock lock(lock_);
    captions_.push_back({Position, Msg});
  }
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
  QString Phrase(const QString& Id) const override { return QStringLiteral("[%1] %FILENAME% %COUNT%").arg(Id); }
  QReadWriteLock& Lock() override { return lock_; }
  void AddProgress(qint64 bytes) override {
    HostWriteLock lock(lock_);
    total_ += bytes;
  }

  std::vector<Line> lines() const {
    HostReadLock lock(lock_);
    return lines_;
  }
  std::vector<Caption> captions() const {
    HostReadLock lock(lock_);
    return captions_;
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
  bool logged(const Line& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

private:
  mutable QReadWriteLock lock_{QReadWriteLock::Recursive};
  std::vector<Line> lines_;
  std::vector<Caption> captions_;
  std::vector<Lists> saves_;
  std::vector<QString> extracted_;
  bool extractedUnderLock_ = true;
  int downProgress_ = 0;
  qint64 total_ = 0;
};

} // namespace solvane::test
