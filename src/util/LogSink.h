#pragma once

#include <QString>

namespace solvane {

// Where units below the installer shell send their log entries. The
// installation log implements it; tests use a recording fake. Log may be
// called from any thread; `color` is an HTML colour name ("Black", "Blue",
// "Green", "Yellow", "Olive", "Red").
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void Log(const QString& Msg, const QString& color) = 0;
};

// Where units report progress on the progress page. Position is a byte
// count; callable from any thread.
class ProgressSink {
public:
  virtual ~ProgressSink() = default;
  virtual void SetProgress(qint64 Position, const QString& Msg) = 0;
};

} // namespace solvane
