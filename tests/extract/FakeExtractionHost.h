#pragma once

#include "extract/ExtractionHost.h"
#include "support/FakeServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

namespace solvane::test {

// Records what the extraction workers tell the window, and counts calls of
// the window-thread members (phrases included) that arrive on another thread.
class FakeExtractionHost : public FakeServices<ExtractionHost> {
public:
  explicit FakeExtractionHost(QString targetDir) : target_(std::move(targetDir)) {
    phrases.pattern = QStringLiteral("phrase:%1");
  }

  QString TargetDir() const override { return target_; }
  ExtractionLimits LimitsFor(const QString& fileName) const override {
    std::lock_guard lock(mutex_);
    limitsAskedFor_.append(fileName);
    return limits;
  }
  ExtractionLimits limits; // set before any extraction starts
  QStringList limitsAskedFor() const {
    std::lock_guard lock(mutex_);
    return limitsAskedFor_;
  }
  void SetProgressText(const QString& text) override {
    CheckWindowThread();
    std::lock_guard lock(mutex_);
    captions_.append(text);
  }
  void StartBrainAnimation() override {
    CheckWindowThread();
    std::lock_guard lock(mutex_);
    animationsWithVideo_.append(QFileInfo::exists(target_ + "brain.wmv"));
  }
  void ArchiveFailed(const QString& archive, const QString& message) override {
    CheckWindowThread();
    std::lock_guard lock(mutex_);
    failed_.append({archive, message});
  }

  QStringList captions() const {
    std::lock_guard lock(mutex_);
    return captions_;
  }
  // One entry per animation start: whether the video existed at that moment.
  QList<bool> animations() const {
    std::lock_guard lock(mutex_);
    return animationsWithVideo_;
  }
  QList<QPair<QString, QString>> failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  int callsOffWindowThread() const { return offWindowThread_.load() + phrases.callsOffWindowThread(); }

private:
  void CheckWindowThread() const {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offWindowThread_;
  }

  const QString target_;
  mutable std::mutex mutex_; // std::mutex: visible to ThreadSanitizer, unlike Qt's
  QStringList captions_;
  QList<bool> animationsWithVideo_;
  QList<QPair<QString, QString>> failed_;
  mutable QStringList limitsAskedFor_;
  mutable std::atomic<int> offWindowThread_{0};
};

} // namespace solvane::test
