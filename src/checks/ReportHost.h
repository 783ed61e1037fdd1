#pragma once

#include "util/InstallerServices.h"

#include <QString>
#include <QStringList>

namespace solvane {

// What the installation check and the running-program check need from the
// installer window. TFormMain implements it over its View; tests record the
// calls. Every method is called on the window's thread.
class ReportHost : public InstallerServices {
public:
  // Puts a complete HTML page into the report page's browser.
  virtual void ShowHtml(const QString& Html) = 0;

  // The files the page lists, one plain line each: "NOT FOUND: " or
  // "DAMAGED: ", the file's path, and "(from " the address it came from ")".
  // Comes after ShowHtml, before ShowReportPage.
  virtual void ShowReportedFiles(const QStringList& Lines) = 0;

  // Sets the download progress counters Total and TotalProgress to 0.
  virtual void ResetDownloadCounters() = 0;

  // Stops the animation on the progress page.
  virtual void StopAnimation() = 0;

  // Makes the report page's tab visible and the active page, and repaints.
  virtual void ShowReportPage() = 0;
};

} // namespace solvane
