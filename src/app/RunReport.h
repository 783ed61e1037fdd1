#pragma once

#include "app/View.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace solvane {

class TFormMain;

// The short name of a page, as the front-ends print it ("setup", "loading",
// "progress", "report", "version", "maintenance").
QString PageName(Page page);

// The name of the page a run ended on, or "unreachable" for the maintenance
// page of a download server that could not be reached or answered an error.
QString RunPageName(const TFormMain& form, Page page);

// One file the run did not get, and why.
struct RunFailure {
  QString file;    // where it belongs, under the target folder
  QString address; // where it was fetched from (a path on offline media)
  QString reason;  // "download", "file list" or "unpack"
  QString status;  // the last error the download met (a WinInet text, say); may be empty
};

// The outcome of one run, for scripts: what `--report-json` writes.
struct RunOutcome {
  int exitCode = 0;
  QString page;
  bool finished = false;
  bool cancelled = false;
  QString mode;  // "online" or "offline"; empty for a removal
  QString kind;  // "install", "repair" or "removal"
  QString channel;
  QString server;
  QString target;
  QString language;
  QStringList installed; // modules, when the run finished
  qsizetype filesFetched = 0;
  QList<RunFailure> failed;
  QStringList messages; // message boxes, in order
  qint64 bytesPlanned = 0;
  qint64 bytesFetched = 0;
  qint64 totalMs = 0;
  QMap<QString, qint64> pageMs; // time spent on each page
  QString log;
  QString report;
};

// Measures how long a run stays on each page; the page hook of a front-end
// feeds it.
class PageClock {
public:
  PageClock() { clock_.start(); }
  void PageShown(Page page);
  // Closes the current page's interval and writes the times into `outcome`.
  void Fill(RunOutcome& outcome) const;

private:
  QElapsedTimer clock_;
  QString current_ = PageName(Page::TabRegister);
  qint64 since_ = 0;
  QMap<QString, qint64> spent_;
};

// What the installer knows at the end of a run: modules, failures, bytes.
void FillFromInstaller(TFormMain& form, RunOutcome& outcome);

// The outcome as a JSON document (the README describes its members).
QByteArray RunReportJson(const RunOutcome& outcome);

// Writes the document to `file` atomically; false when it cannot.
bool WriteRunReport(const QString& file, const RunOutcome& outcome);

} // namespace solvane
