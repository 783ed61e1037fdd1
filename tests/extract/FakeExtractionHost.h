#pragma once

#include "extract/ExtractionHost.h"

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
// the window-thread members that arrive on another thread.
class FakeExtractionHost : public ExtractionHost {
public:
  struct Line {
    QString msg, color;
  };
  struct Progress {
    qint64 position;
    QString msg;
    friend bool operator==(const Progress&, const Progress&) = default;
  };

  explicit FakeExtractionHost(QString targetDir) : target_(std::move(targetDir)) {}

  void Log(const QString& Msg, LogColor color) override {
    std::lock_guard lock(mutex_);
    lines_.append({Msg, LogColorName(color)});
  }
  void SetProgress(qint64 Position, const QString& Msg) override {
    std::lock_guard lock(mutex_);
    progress_.append({Position, Msg});
  }
  QString TargetDir() const override { return target_; }
  QString Phrase(const QString& key) const override {
    CheckWindowThread();
    return "phrase:" + key;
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

  QList<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  QStringList linesIn(const QString& color) const {
    QStringList out;
    for (const Line& l : lines())
      if (l.color == color) out.append(l.msg);
    return out;
  }
  QList<Progress> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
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
  int callsOffWindowThread() const { return offWindowThread_.load(); }

private:
  void CheckWindowThread() const {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offWindowThread_;
  }

  const QString target_;
  mutable std::mutex mutex_; // std::mutex: visible to ThreadSanitizer, unlike Qt's
  QList<Line> lines_;
  QList<Progress> progress_;
  QStringList captions_;
  QList<bool> animationsWithVideo_;
  QList<QPair<QString, QString>> failed_;
  mutable std::atomic<int> offWindowThread_{0};
};

} // namespace solvane::test
