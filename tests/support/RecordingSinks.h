#pragma once

#include "support/QStringPrinter.h"
#include "util/LogSink.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>

namespace solvane::test {

// One log entry as a unit made it.
struct LogLine {
  QString Msg;
  QString color;
  friend bool operator==(const LogLine&, const LogLine&) = default;
  friend void PrintTo(const LogLine& l, std::ostream* os) { *os << l.color.toStdString() << ": " << l.Msg.toStdString(); }
};

// The log every test shares: keeps each entry, from any thread. Its mutex is
// a std::mutex, which ThreadSanitizer sees (Qt's it does not).
class RecordingLog : public LogSink {
public:
  // Runs inside Log before the entry is kept, on the logging thread.
  std::function<void(const LogLine&)> onEntry;

  RecordingLog() = default;
  RecordingLog(const RecordingLog& other) : onEntry(other.onEntry), lines_(other.lines()) {}
  RecordingLog& operator=(const RecordingLog& other) {
    const QList<LogLine> lines = other.lines();
    onEntry = other.onEntry;
    std::lock_guard lock(mutex_);
    lines_ = lines;
    return *this;
  }

  void Log(const QString& Msg, LogColor color) override {
    const LogLine line{Msg, LogColorName(color)};
    if (onEntry) onEntry(line);
    std::lock_guard lock(mutex_);
    lines_.append(line);
  }
  QList<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every entry as "Color: message".
  QStringList entries() const {
    QStringList out;
    for (const LogLine& line : lines()) out.append(line.color + ": " + line.Msg);
    return out;
  }
  // The messages of the entries in `color` ("Red", ...).
  QStringList in(const QString& color) const {
    QStringList out;
    for (const LogLine& line : lines())
      if (line.color == color) out.append(line.Msg);
    return out;
  }
  bool logged(const LogLine& line) const { return lines().contains(line); }

private:
  mutable std::mutex mutex_;
  QList<LogLine> lines_;
};

// The progress display every test shares: keeps every (position, caption)
// it was given, from any thread.
class RecordingProgress : public ProgressSink {
public:
  struct Step {
    qint64 position;
    QString caption;
    friend bool operator==(const Step&, const Step&) = default;
    friend void PrintTo(const Step& s, std::ostream* os) { *os << s.position << " " << s.caption.toStdString(); }
  };
  RecordingProgress() = default;
  RecordingProgress(const RecordingProgress& other) : steps_(other.steps()) {}
  RecordingProgress& operator=(const RecordingProgress& other) {
    const QList<Step> steps = other.steps();
    std::lock_guard lock(mutex_);
    steps_ = steps;
    return *this;
  }
  void SetProgress(qint64 Position, const QString& Msg) override {
    std::lock_guard lock(mutex_);
    steps_.append({Position, Msg});
  }
  QList<Step> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

private:
  mutable std::mutex mutex_;
  QList<Step> steps_;
};

// The phrases every test shares. A key in `table` reads as its text; any
// other reads as `pattern` with the key for "%1" ("[KEY]" by default), so a
// test sees which key was used. Counts the calls made away from the
// application's thread, for units that must ask on the window's thread.
class FakePhrases : public PhraseSource {
public:
  explicit FakePhrases(QString pattern = QStringLiteral("[%1]")) : pattern(std::move(pattern)) {}
  FakePhrases(const FakePhrases& other)
      : pattern(other.pattern), table(other.table), offWindowThread_(other.callsOffWindowThread()) {}
  FakePhrases& operator=(const FakePhrases& other) {
    pattern = other.pattern;
    table = other.table;
    offWindowThread_ = other.callsOffWindowThread();
    return *this;
  }

  QString pattern;
  QHash<QString, QString> table;

  QString Phrase(const QString& key) const override {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) ++offWindowThread_;
    const auto found = table.constFind(key);
    return found != table.constEnd() ? *found : pattern.arg(key);
  }
  int callsOffWindowThread() const { return offWindowThread_.load(); }

private:
  mutable std::atomic<int> offWindowThread_{0};
};

} // namespace solvane::test
