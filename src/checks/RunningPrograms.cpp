/*
 * Turns a list of running executables into a yes or no answer and, when the answer is no, an HTML
 * report. The one-argument check gathers the process list and hands it to the two-argument one,
 * which looks each path up in a fixed table.
 */
#include "checks/RunningPrograms.h"

#include "checks/ReportPage.h"
#include "util/HtmlUtil.h"

namespace solvane {
namespace {

struct ProgramToCloseRow {
  const char* executable; // file name in upper case
  const char* displayName;
};

constexpr ProgramToCloseRow kProgramsToClose[] = {
    {"OUTLOOK.EXE", "OutLook"},
    {"IEXPLORE.EXE", "Internet Explorer"},
    {"FIREFOX.EXE", "FireFox"},
    {"WINWORD.EXE", "Microsoft Word"},
    {"POWERPNT.EXE", "Microsoft PowerPoint"},
    {"EXCEL.EXE", "Microsoft Excel"},
    {"MSACCESS.EXE", "Microsoft Access"},
    {"GOOGLETALK.EXE", "Google Talk"},
    {"GTALK.EXE", "Google Talk"},
    {"MSNMSGR.EXE", "MSN"},
    {"ZANTHOR.EXE", "Zanthor"},
    {"SOLVANE.EXE", "Solvane"},
    {"KERNEL.EXE", "Solvane"},
    {"NATSPEAK.EXE", "Dragon Naturally Speak"},
};

} // namespace

QString ProgramToClose(const QString& ExecutablePath) {
  // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole string; "/opt/x/Firefox.exe"
  // becomes "FIREFOX.EXE" and matches its row.
  const QString name = ExecutablePath.mid(ExecutablePath.lastIndexOf('/') + 1).toUpper();
  for (const ProgramToCloseRow& row : kProgramsToClose)
    if (name == QLatin1String(row.executable)) return row.displayName;
  return {};
}

bool CheckRunningPrograms(ReportHost& host) {
  host.Log("Checking system...", LogColor::Black);
  QStringList processes;
  GetRunningProcesses(&processes);
  return CheckRunningPrograms(host, processes);
}

bool CheckRunningPrograms(ReportHost& host, const QStringList& processes) {
  QString list = "<span class=\"NT\">" + EncodeHtmlEntities(host.Phrase("INSTALL_CLOSETHIS")) + "</span><BR>";
  bool found = false;
  for (const QString& path : processes) {
    const QString program = ProgramToClose(path);
    if (program.isEmpty()) continue;
    // Two processes of one program give two lines, here and in the log.
    list += " - " + program + "<br>";
    host.Log("Software is opened: " + program, LogColor::Red);
    found = true;
  }
  if (!found) return true;
  // The template is loaded only now, so the red log lines are already written if it raises.
  host.ShowHtml(BuildReportPage(host.Phrase("INSTALL_REPORT"), list));
  return false;
}

} // namespace solvane
