#pragma once

#include "checks/ReportHost.h"
#include "support/FakeServices.h"

#include <QString>
#include <QStringList>

namespace solvane::test {

// A window that records what the checks asked of it, the progress bar's
// maximum among its calls. Phrases come from a small table; an unknown key
// reads as "<KEY>".
class RecordingReportHost : public FakeServices<ReportHost> {
public:
  RecordingReportHost() {
    phrases.pattern = "<%1>";
    phrases.table = {
        {"INSTALL_CHECKING", "Checking"},
        {"INSTALL_REPORT", "<p>Some files could not be installed.</p>"},
        {"INSTALL_CLOSETHIS", "Close these programs"},
    };
    onProgressMaximum = [this](qint64 Maximum) { calls << "SetProgressMaximum " + QString::number(Maximum); };
  }

  void ShowHtml(const QString& Html) override {
    calls << "ShowHtml";
    html = Html;
  }
  void ShowReportedFiles(const QStringList& Lines) override { reportedFiles = Lines; }
  void ResetDownloadCounters() override { calls << "ResetDownloadCounters"; }
  void StopAnimation() override { calls << "StopAnimation"; }
  void ShowReportPage() override { calls << "ShowReportPage"; }

  QStringList calls;
  QString html;
  QStringList reportedFiles;
};

} // namespace solvane::test
