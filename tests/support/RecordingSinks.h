#pragma once

#include "support/QStringPrinter.h"
#include "util/LogSink.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace solvane::test {

// A log that keeps its entries as "color: message".
class RecordingLog : public LogSink {
public:
  void Log(const QString& Msg, LogColor color) override {
    QMutexLocker lock(&mutex_);
    entries_.append(LogColorName(color) + ": " + Msg);
  }
  QStringList entries() const {
    QMutexLocker lock(&mutex_);
    return entries_;
  }

private:
  mutable QMutex mutex_;
  QStringList entries_;
};

// A progress display that keeps every (position, caption) it was given.
class RecordingProgress : public ProgressSink {
public:
  struct Step {
    qint64 position;
    QString caption;
    friend bool operator==(const Step&, const Step&) = default;
  };
  void SetProgress(qint64 Position, const QString& Msg) override { steps.append({Position, Msg}); }
  QList<Step> steps;
};

} // namespace solvane::test
