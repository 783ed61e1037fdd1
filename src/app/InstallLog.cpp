#include "app/InstallLog.h"

#include "platform/FileLock.h"
#include "util/AppError.h"
#include "util/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include "util/HostLock.h"

namespace solvane {
namespace {

constexpr auto kLogFolder = "database/logs";
constexpr auto kLogFile = "database/logs/installlog.html";

// The user's long time format without its time-zone part: a log line carries
// the wall-clock time only.
QString LongTimeFormat() {
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
  format.replace(zone, QStringLiteral(" "));
  return format.trimmed();
}

// Appends bytes to an existing file in one write; throws when any of it
// fails, after cutting the file back to its old end, so that a full drive
// never leaves part of a line behind.
void AppendToFile(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  // Unbuffered: a buffered QFile flushes before it resizes, and with the drive
  // full that flush fails again, so the cut back would never happen.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    throw AppError(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
  const qint64 end = file.size();
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.resize(end);
    throw AppError(QStringLiteral("cannot write %1: %2").arg(fileName, error));
  }
}

// Entries kept while the file cannot be written; beyond this they are lost.
constexpr qsizetype kMaxWaitingChars = 1 << 20;

QByteArray Line(const QString& text) { return EncodeCp1252(text) + "\r\n"; }

} // namespace

QString InstallLog::LogFileName() const { return context_.TargetDir + QLatin1String(kLogFile); }

QString InstallLog::FormatTimestamp(const QDateTime& when) {
  const QLocale locale = QLocale::system();
  return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
         locale.toString(when.time(), LongTimeFormat());
}

QString InstallLog::FormatEntry(const QString& Msg, LogColor color, const QDateTime& when) {
  return QStringLiteral("<FONT color=\"") + LogColorName(color) + QStringLiteral("\">") + FormatTimestamp(when) +
         QStringLiteral(" - ") + Msg + QStringLiteral("</FONT><BR>");
}

void InstallLog::StartLog() {
  HostWriteLock locker(context_.Lock);
  const QString folder = context_.TargetDir + QLatin1String(kLogFolder);
  if (!QFileInfo(folder).isDir()) {
    if (QDir().mkpath(folder))
      Note(QStringLiteral("New directory \"database/logs\" created"), LogColor::Blue);
    else
      Note(QStringLiteral("Cannot create ") + folder, LogColor::Red);
  }

  const QString fileName = LogFileName();
  if (IsFileInUse(fileName)) return;

  const QString stamp = FormatTimestamp(QDateTime::currentDateTime());
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;  // every later Log notes it
  file.write(Line(QStringLiteral("<HTML><BODY>")) +
             Line(QStringLiteral("<FONT color=\"Blue\">") + stamp +
                  QStringLiteral(" - Starting Instalation...</FONT><BR>")) +
             Line(QStringLiteral("<FONT color=\"Blue\">") + stamp + QStringLiteral(" - Version: ") +
                  context_.ExeVersion + QStringLiteral("</FONT><BR>")));
}

void InstallLog::Log(const QString& Msg, LogColor color) {
  try {
    HostWriteLock locker(context_.Lock);
    const QString entry = FormatEntry(Msg, color, QDateTime::currentDateTime());
    const QString fileName = LogFileName();
    if (outOfFiles_ || !QFileInfo::exists(fileName)) {
      // No log yet (before the setup page started it): the entry waits in
      // the buffer and is written, in order, right after the header.
      context_.Logs += entry;
      return;
    }
    if (IsFileInUse(fileName)) {
      context_.Logs += QLatin1String(kInUseNote);
      return;
    }
    try {
      QByteArray bytes;
      if (!context_.Logs.isEmpty()) bytes += Line(context_.Logs);
      bytes += Line(entry);
      AppendToFile(fileName, bytes);
      context_.Logs.clear();
    } catch (const std::exception&) {
      // Nothing of the attempt stays in the file. The entries wait for the
      // next attempt (up to a bound), and the note says once that the file
      // could not be written.
      if (!context_.Logs.contains(QLatin1String(kWriteErrorNote))) context_.Logs += QLatin1String(kWriteErrorNote);
      if (context_.Logs.size() + entry.size() <= kMaxWaitingChars) context_.Logs += entry;
    }
  } catch (...) {
    // Logging must never take its caller down (out of memory while building
    // the entry is the only way here).
  }
}

void InstallLog::Note(const QString& Msg, LogColor color) {
  HostWriteLock locker(context_.Lock);
  context_.Logs += QStringLiteral("<FONT color=\"") + LogColorName(color) + QStringLiteral("\">") + Msg +
                   QStringLiteral("</FONT><BR>");
}

void InstallLog::AppException(const std::exception& e) { AppException(ExceptionMessage(e)); }

void InstallLog::AppException(const QString& message) {
  Log(QStringLiteral("An unknown error occurred:") + message, LogColor::Red);
}

} // namespace solvane
