/*
 * Produces an HTML page in two steps: the template is read from the program's resources on each
 * call, then its two placeholders are filled. An empty template raises before filling starts, so
 * it never yields a blank page.
 */
#include "checks/ReportPage.h"

#include "util/AppError.h"
#include "util/FileUtil.h"
#include "util/TextUtil.h"

namespace solvane {

QString LoadReportTemplate() {
  const QString page = ReadResourceText("REPORT", "HTML");
  if (page.isEmpty()) throw AppError("The report template (resource REPORT of type HTML) cannot be read");
  return page;
}

QString FillReportTemplate(const QString& Template, const QString& ReportText, const QString& FileList) {
  return ReplacePatterns(Template, {"%INSTALL_REPORT%", "%FILELIST%"}, {ReportText, FileList}, false);
}

QString BuildReportPage(const QString& ReportText, const QString& FileList) {
  return FillReportTemplate(LoadReportTemplate(), ReportText, FileList);
}

} // namespace solvane
