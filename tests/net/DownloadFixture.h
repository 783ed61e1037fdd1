#pragma once

#include "TestHttpServer.h"

#include "net/TMHttpGetResume.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace solvane::test {

// What a transfer reported through its events, recorded from the thread that
// ran it and read by the test.
class EventRecorder {
public:
  void attach(TMHttpGetResume& http) {
    http.MOnStatus = [this](TMHttpGetResume&, const QString& text) {
      std::lock_guard lock(mutex_);
      statuses_.push_back(text);
      threads_.insert(std::this_thread::get_id());
    };
    http.MOnProgress = [this](TMHttpGetResume&, qint64 progress, qint64 total) {
      std::lock_guard lock(mutex_);
      if (progress < lastProgress_) progressWentBack_ = true;
      lastProgress_ = progress;
      lastTotal_ = total;
      ++progressEvents_;
      threads_.insert(std::this_thread::get_id());
    };
    http.MOnConcluido = [this](TMHttpGetResume&) {
      std::lock_guard lock(mutex_);
      ++concluded_;
      threads_.insert(std::this_thread::get_id());
    };
  }
  std::vector<QString> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  bool sawStatusStartingWith(const QString& prefix) const {
    std::lock_guard lock(mutex_);
    for (const QString& s : statuses_)
      if (s.startsWith(prefix)) return true;
    return false;
  }
  qint64 lastProgress() const {
    std::lock_guard lock(mutex_);
    return lastProgress_;
  }
  qint64 lastTotal() const {
    std::lock_guard lock(mutex_);
    return lastTotal_;
  }
  int progressEvents() const {
    std::lock_guard lock(mutex_);
    return progressEvents_;
  }
  bool progressWentBack() const {
    std::lock_guard lock(mutex_);
    return progressWentBack_;
  }
  int concluded() const {
    std::lock_guard lock(mutex_);
    return concluded_;
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
    threads_.clear();
    lastProgress_ = lastTotal_ = 0;
    progressEvents_ = concluded_ = 0;
    progressWentBack_ = false;
  }

private:
  mutable std::mutex mutex_;
  std::vector<QString> statuses_;
  std::set<std::thread::id> threads_;
  qint64 lastProgress_ = 0;
  qint64 lastTotal_ = 0;
  int progressEvents_ = 0;
  int concluded_ = 0;
  bool progressWentBack_ = false;
};

// A server, a sandbox, one component and its recorded events; the transfer
// runs on a thread of its own so that the test can act while it runs. Every
// wait is bounded; a transfer that overstays is stopped and fails the test.
class DownloadFixture : public ::testing::Test {
protected:
  void SetUp() override {
    events.attach(http);
    http.MArquivoLocal = target();
  }
  void TearDown() override {
    if (runner_.joinable()) {
      http.Stop();
      runner_.join();
    }
  }

  QString target() const { return sandbox.file(QStringLiteral("down/file.bin")); }
  QString part(int index) const { return TMHttpGetResume::PartFileName(target(), index); }

  void startTransfer() {
    finished_ = false;
    runner_ = std::thread([this] {
      runnerId_ = std::this_thread::get_id();
      http.IniciarDownload();
      finished_ = true;
    });
  }
  // Waits for the running transfer to return; stops it on time-out.
  bool finishTransfer(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const bool inTime = waitFor([this] { return finished_.load(); }, limit);
    if (!inTime) http.Stop();
    runner_.join();
    EXPECT_TRUE(inTime) << "the transfer did not return in time";
    return inTime;
  }
  bool transfer(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    startTransfer();
    return finishTransfer(limit);
  }
  std::thread::id runnerId() const { return runnerId_; }

  // Writes `bytes` as the content of part file `index`.
  void writePart(int index, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(part(index)).absolutePath());
    QFile f(part(index));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Records that the part files belong to a remote file of `size` bytes cut
  // into `parts` ranges: part files without that record are never resumed.
  void writeRecord(qint64 size, int parts, const QString& validator = {}) const {
    TMHttpGetResume::WriteRecord(target(), size, validator, parts);
  }
  // No part file, and no file the complete ranges were being copied into.
  bool noPartFilesLeft() const {
    for (int i = 0; i < TMHttpGetResume::kMaxPartFiles; ++i)
      if (QFile::exists(part(i))) return false;
    return !QFile::exists(JoinFile::NameFor(target()));
  }
  // Offsets asked for by the GET requests seen so far, in arrival order.
  std::vector<qint64> requestedOffsets() const {
    std::vector<qint64> offsets;
    for (const auto& r : server.requests("GET")) offsets.push_back(std::stoll(r.range.substr(6)));
    return offsets;
  }

  TestHttpServer server;
  Sandbox sandbox;
  TMHttpGetResume http;
  EventRecorder events;

private:
  std::thread runner_;
  std::thread::id runnerId_;
  std::atomic<bool> finished_{false};
};

} // namespace solvane::test
