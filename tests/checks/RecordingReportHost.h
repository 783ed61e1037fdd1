#pragma once

#include "checks/ReportHost.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace solvane::test {

// A window that records what the checks asked of it. Phrases come from a
// small table; an unknown key reads as "<KEY>".
class RecordingReportHost : public ReportHost {
public:
  QHash<QString, QString> phrases{
      {"INSTALL_CHECKING", "Checking"},
      {"INSTALL_REPORT", "<p>Some files could not be installed.</p>"},
      {"INSTALL_CLOSETHIS", "Close these programs"},
  };

  QString Phrase(const QString& Id) const override { return phrases.value(Id, "<" + Id + ">"); }
  void ShowHtml(const QString& Html) override {
    calls << "ShowHtml";
    html = Html;
  }
  void ShowReportedFiles(const QStringList& Lines) override { reportedFiles = Lines; }
  void SetProgressMaximum(qint64 Maximum) override { calls << "SetProgressMaximum " + QString::number(Maximum); }
  void ResetDownloadCounters() override { calls << "ResetDownloadCounters"; }
  void StopAnimation() override { calls << "StopAnimation"; }
  void ShowReportPage() override { calls << "ShowReportPage"; }
  void ProcessEvents() override { ++eventsProcessed; }

  QStringList calls;
  QString html;
  QStringList reportedFiles;
  int eventsProcessed = 0;
};

} // namespace solvane::test
