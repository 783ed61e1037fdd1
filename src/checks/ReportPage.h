#pragma once

#include <QString>

namespace solvane {

// The report page's HTML template (the resource "REPORT" of type "HTML"):
// an XHTML page with the placeholders %INSTALL_REPORT% (the page's heading
// text) and %FILELIST% (the contents of its list box). Raises when the
// resource cannot be read.
QString LoadReportTemplate();

// `Template` with %INSTALL_REPORT% and %FILELIST% replaced, letter case
// ignored when the placeholders are matched.
QString FillReportTemplate(const QString& Template, const QString& ReportText, const QString& FileList);

// FillReportTemplate over LoadReportTemplate.
QString BuildReportPage(const QString& ReportText, const QString& FileList);

} // namespace solvane
