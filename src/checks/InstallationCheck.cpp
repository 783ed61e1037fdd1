#include "checks/InstallationCheck.h"

#include "checks/ReportPage.h"
#include "util/FileMD5.h"
#include "util/HtmlUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace solvane {
namespace {

enum class Problem { None, Damaged, NotFound, Refused };

QString Head(Problem problem) {
  switch (problem) {
    case Problem::Damaged: return "DAMAGED: ";
    case Problem::Refused: return "REFUSED: ";
    default: return "NOT FOUND: ";
  }
}

// Collects the problem lines of the report's list box and the log.
class ProblemList {
public:
  ProblemList(QString targetDir, QString baseURL, QHash<QString, QString> sources, LogSink& log)
      : targetDir_(std::move(targetDir)), baseURL_(std::move(baseURL)), sources_(std::move(sources)), log_(log) {}

  void Add(Problem problem, const TFile& entry, const QString& path) {
    if (problem == Problem::None || reported_.contains(path)) return;
    reported_.insert(path);
    const QString head = Head(problem);
    // The page and the plain lines both name where the file came from.
    const QString source = sources_.value(entry.FileName, baseURL_);
    const QString from = source.isEmpty() ? QString() : "(from " + source + entry.FileName + ")";
    list_ += "<p><span class=\"NT\">" + head + "</span>" + EncodeHtmlText(path) +
             (from.isEmpty() ? QString() : "<br />" + EncodeHtmlText(from)) + "</p>";
    log_.Log(head + path, LogColor::Red);
    lines_ << (from.isEmpty() ? head + path : head + path + " " + from);
  }

  // An entry that the pass finished: intact when its file holds the listed digest.
  void CheckDigest(const TFile& entry) {
    const QString path = InstalledPath(targetDir_, entry.FileName);
    if (!QFileInfo(path).isFile())
      Add(Problem::NotFound, entry, path);
    else if (!entry.MD5.isEmpty() && FileMD5(path) != entry.MD5)
      Add(Problem::Damaged, entry, path);
  }

  void AddEntry(Problem problem, const TFile& entry) { Add(problem, entry, InstalledPath(targetDir_, entry.FileName)); }

  bool empty() const { return reported_.isEmpty(); }
  const QString& html() const { return list_; }
  const QStringList& lines() const { return lines_; }

private:
  QString targetDir_;
  QString baseURL_;
  QHash<QString, QString> sources_;
  LogSink& log_;
  QString list_;
  QStringList lines_;
  QSet<QString> reported_;
};

} // namespace

QString InstalledPath(const QString& TargetDir, const QString& FileName) {
  const qsizetype archive = FileName.indexOf(".7z");
  const QString relative = archive < 0 ? QString() : FileName.left(archive);
  return TargetDir + QDir::toNativeSeparators(relative);
}

bool CheckInstallation(const InstallationCheckInput& input, ReportHost& host) {
  const bool failures =
      !input.GaveUpDownloads.isEmpty() || !input.FailedExtractions.isEmpty() || !input.RefusedEntries.isEmpty();
  if (!input.lReinstall && !failures) return true;

  host.Log("Checking installation...", LogColor::Black);
  const TFiles noFiles;
  const TFiles& large = input.lReinstall ? input.LargeCompleted : noFiles;
  const TFiles& small = input.lReinstall ? input.SmallCompleted : noFiles;
  // One step per finished file; a pass that finished none has a bar of zero
  // length rather than a negative one.
  host.SetProgressMaximum(std::max<qint64>(0, large.size() + small.size() - 1));
  host.ResetDownloadCounters();
  const QString pageTemplate = LoadReportTemplate();

  ProblemList problems(input.TargetDir, input.BaseURL, input.Sources, host);
  for (qsizetype i = 0; i < large.size(); ++i) {
    problems.CheckDigest(large[i]);
    host.SetProgress(i, host.Phrase("INSTALL_CHECKING"));
    host.ProcessEvents();
  }
  for (qsizetype j = 0; j < small.size(); ++j) {
    problems.CheckDigest(small[j]);
    host.SetProgress(j, host.Phrase("INSTALL_CHECKING") + "-" + QString::number(j) + "/" +
                                QString::number(small.size() - 1));
    host.ProcessEvents();
  }
  for (const TFile& entry : input.GaveUpDownloads) problems.AddEntry(Problem::NotFound, entry);
  for (const TFile& entry : input.FailedExtractions) problems.AddEntry(Problem::Damaged, entry);
  // A refused path is named as written: made into a path it would name a
  // place outside the target folder.
  for (const TFile& entry : input.RefusedEntries) problems.Add(Problem::Refused, entry, entry.FileName);
  if (problems.empty()) return true;

  host.ShowHtml(FillReportTemplate(pageTemplate, host.Phrase("INSTALL_REPORT"), problems.html()));
  host.ShowReportedFiles(problems.lines());
  host.StopAnimation();
  host.SetProgressMaximum(0); // Total, just reset
  host.ShowReportPage();
  return false;
}

} // namespace solvane
