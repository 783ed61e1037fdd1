#include "app/RunEnding.h"

#include "app/ExitCode.h"
#include "app/RunRecorder.h"
#include "app/RunReport.h"
#include "app/TFormMain.h"
#include "util/HtmlUtil.h"
#include "util/TextUtil.h"

#include <QTextStream>

namespace solvane {

int EndRun(TFormMain& form, const RunRecorder& record, const QString& reportPage) {
  const int exitCode = ExitCodeFor(form, record.ActivePage());
  const QString file = form.AppSettings().ReportJson;
  if (file.isEmpty()) return exitCode;
  RunOutcome outcome;
  outcome.exitCode = exitCode;
  outcome.page = RunPageName(form, record.ActivePage());
  outcome.cancelled = form.State().Cancelled();
  FillFromInstaller(form, outcome);
  outcome.messages = record.Messages();
  // The window shows a server it could not reach on its page, not in a box.
  const QString serverError = HtmlAsPlainText(form.ServerError());
  if (!serverError.isEmpty() && !outcome.messages.contains(serverError)) outcome.messages << serverError;
  outcome.report = reportPage;
  record.Clock().Fill(outcome);
  // The page's time goes by the name the run gives it.
  if (outcome.page != PageName(record.ActivePage()))
    outcome.pageMs[outcome.page] = outcome.pageMs.take(PageName(record.ActivePage()));
  if (!WriteRunReport(file, outcome))
    QTextStream(stderr) << "[message] "
                        << ReplacePatterns(form.Phrase(QStringLiteral("INSTALL_CANNOTWRITEREPORT")),
                                           {QStringLiteral("%FILENAME%")}, {file}, true)
                        << "\n";
  return exitCode;
}

QString EndingText(const TFormMain& form, int exitCode) {
  // A removal's first three codes mean their own things.
  const bool removal = form.AppSettings().Remove && exitCode >= kInstalled && exitCode <= kReportOpen;
  return form.Phrase((removal ? QStringLiteral("INSTALL_ENDREMOVAL") : QStringLiteral("INSTALL_END")) +
                     QString::number(exitCode));
}

} // namespace solvane
