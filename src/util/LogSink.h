#pragma once

#include <QString>

namespace solvane {

// The colours of log entries. The log writes each one by its HTML colour
// name, LogColorName.
enum class LogColor { Black, Blue, Green, Yellow, Olive, Red };

inline QString LogColorName(LogColor color) {
  switch (color) {
  case LogColor::Black: return QStringLiteral("Black");
  case LogColor::Blue: return QStringLiteral("Blue");
  case LogColor::Green: return QStringLiteral("Green");
  case LogColor::Yellow: return QStringLiteral("Yellow");
  case LogColor::Olive: return QStringLiteral("Olive");
  case LogColor::Red: return QStringLiteral("Red");
  }
  return QStringLiteral("Black");
}

// Where units below the installer shell send their log entries. The
// installation log implements it; tests use a recording fake. Log may be
// called from any thread.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void Log(const QString& Msg, LogColor color) = 0;
};

// Where units get the texts of the installer's current language, by phrase
// key (INSTALL_NOTFOUND, ...). Callable from any thread.
class PhraseSource {
public:
  virtual ~PhraseSource() = default;
  virtual QString Phrase(const QString& key) const = 0;
};

// Where units report progress on the progress page. Position is a byte
// count; callable from any thread.
class ProgressSink {
public:
  virtual ~ProgressSink() = default;
  virtual void SetProgress(qint64 Position, const QString& Msg) = 0;
};

} // namespace solvane
