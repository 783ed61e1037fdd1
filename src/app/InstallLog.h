#pragma once

#include "app/InstallerContext.h"
#include "util/LogSink.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <exception>

namespace solvane {

// The HTML installation log in TargetDir + "database/logs/installlog.html":
// Windows-1252, CR LF line ends, one FONT entry per line. Entries that cannot
// be written at once wait in the context's Logs buffer and the next
// successful Log writes them first: an entry made before the log file exists
// waits as itself; one made while another program holds the file leaves a
// note saying why. A write that fails (a full drive) leaves nothing of itself
// in the file: its entries wait, and one note says that the file could not be
// written. Every change to
// the file and to Logs happens under the context's write lock, so Log can be
// called from any thread, also by a thread that already holds the lock.
class InstallLog : public LogSink {
public:
  explicit InstallLog(InstallerContext& context) : context_(context) {}

  // Creates the log folder when needed and starts a new log file with its
  // header. Leaves a file that another program holds open untouched.
  void StartLog();

  // From now on entries only wait in the buffer, none reaches a file: a
  // removal writes nothing into a log in the folder it may not touch.
  void KeepOutOfFiles() { outOfFiles_ = true; }

  // Appends one entry; never throws.
  void Log(const QString& Msg, LogColor color) override;

  // An undated entry that waits in the buffer for the next Log: what is done
  // to make the log's own folders before the log file exists.
  void Note(const QString& Msg, LogColor color);

  // The handler for exceptions nobody else caught: one red entry.
  void AppException(const std::exception& e);
  void AppException(const QString& message);

  QString LogFileName() const;

  // One entry, dated with the user's short date and long time formats.
  static QString FormatEntry(const QString& Msg, LogColor color, const QDateTime& when);
  static QString FormatTimestamp(const QDateTime& when);

  static constexpr auto kInUseNote = "<FONT color=\"Red\">Install: log file in use. Try next time.</FONT><BR>";
  static constexpr auto kWriteErrorNote =
      "<FONT color=\"Red\">Install: Error on writing log file. Try next time.</FONT><BR>";

private:
  InstallerContext& context_;
  std::atomic<bool> outOfFiles_{false};
};

} // namespace solvane
