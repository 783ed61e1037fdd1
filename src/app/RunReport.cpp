/*
 * Gathers what a run did into a RunOutcome and writes it as a JSON file. PageClock adds up the
 * time per page while the run goes on, and its Fill copies the sums into the outcome.
 * FillFromInstaller reads the rest from the form, its run state, its download workers and the
 * shared installer context. The exit code, page, cancelled flag, messages and report path are not
 * set here, so the caller fills them in before WriteRunReport.
 */
#include "app/RunReport.h"

#include "app/TFormMain.h"
#include "net/TDown.h"
#include "util/FileUtil.h"
#include "util/HostLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>

namespace solvane {

QString PageName(Page page) {
  switch (page) {
    case Page::TabRegister: return QStringLiteral("setup");
    case Page::TabLoading: return QStringLiteral("loading");
    case Page::TabProgress: return QStringLiteral("progress");
    case Page::TabReport: return QStringLiteral("report");
    case Page::TabVersion: return QStringLiteral("version");
    case Page::TabMaintenance: return QStringLiteral("maintenance");
  }
  return {};
}

// Only the maintenance page gets another name, and only while the server is unreachable. PageClock
// books time under the plain PageName, so a caller that reports this name has to move the page's
// time to it.
QString RunPageName(const TFormMain& form, Page page) {
  if (page == Page::TabMaintenance && form.ServerUnreachable()) return QStringLiteral("unreachable");
  return PageName(page);
}

// Closes the account of the page being left and opens the next. A page shown at 2000 ms and left
// at 5000 ms gains 3000 ms; coming back to it later adds to the same entry.
void PageClock::PageShown(Page page) {
  const qint64 now = clock_.elapsed();
  spent_[current_] += now - since_;
  current_ = PageName(page);
  since_ = now;
}

// Counts the page still open into the outcome's copy only. The clock itself stays unchanged, so a
// second call does not count that stretch twice.
void PageClock::Fill(RunOutcome& outcome) const {
  const qint64 now = clock_.elapsed();
  outcome.pageMs = spent_;
  outcome.pageMs[current_] += now - since_;
  outcome.totalMs = now;
}

namespace {

// The target the run worked on; before the setup page settled it, the one
// the drive given names.
QString RunTarget(TFormMain& form) {
  const Settings& settings = form.AppSettings();
  if (settings.Remove || form.TargetChosen() || settings.Drive.isEmpty()) return form.TargetDir();
  return TargetFolderOn(settings.Drive);
}

// What stopped a download that met no error of its own.
QString SilentFailure(TFormMain& form) {
  if (!form.State().GaveUpWaiting()) return {};
  return QStringLiteral("the server did not answer again within %1 seconds of waiting to reconnect "
                        "(--reconnect-wait)")
      .arg(form.AppSettings().ReconnectWait);
}

} // namespace

// The target has to be set before the failures and the log are looked at, as both build their
// paths from it. A removal leaves mode, channel and server untouched.
void FillFromInstaller(TFormMain& form, RunOutcome& outcome) {
  const bool removal = form.AppSettings().Remove;
  outcome.finished = form.State().Finished();
  outcome.target = RunTarget(form);
  outcome.language = form.Language();
  if (removal) {
    outcome.kind = QStringLiteral("removal");
  } else {
    const RunState& run = form.State();
    outcome.mode = run.OnLine() ? QStringLiteral("online") : QStringLiteral("offline");
    outcome.kind = run.lReinstall() ? QStringLiteral("repair") : QStringLiteral("install");
    outcome.channel = run.Channel();
    outcome.server = run.OnLine() ? form.AppSettings().DownloadServer : run.Path();
  }
  if (outcome.finished && !removal)
    for (const TModule& module : form.State().IdxModules())
      if (module.selected) outcome.installed << module.name;
  const QString base = form.State().BaseURL();
  const QHash<QString, QString> sources = form.FileSources();
  const QString silent = SilentFailure(form);
  // An addressed file takes the download server's base; the others take the server noted for them
  // in the sources, or an empty address when none is noted.
  const auto add = [&](const TFiles& files, const QString& reason, bool addressed) {
    for (const TFile& f : files) {
      // An archive that failed to unpack is named with the server its bytes
      // came from; a file not got with the download server, the last asked.
      const QString address = addressed ? base + f.FileName
                              : sources.contains(f.FileName) ? sources.value(f.FileName) + f.FileName
                                                             : QString();
      QString status;
      // The large files' worker is asked first, and the first status that isn't empty wins. A
      // worker may be null, and an empty address is never looked up.
      for (TDown* worker : {form.LargeFilesWorker(), form.SmallFilesWorker()})
        if (worker && status.isEmpty() && !address.isEmpty()) status = worker->LastError(address);
      // Giving up the wait explains only downloads, and only those for which no worker holds an
      // error.
      if (status.isEmpty() && reason == u"download") status = silent;
      outcome.failed.append({outcome.target + f.FileName, address, reason, status});
    }
  };
  add(form.GaveUpDownloads(), QStringLiteral("download"), true);
  InstallerContext& context = form.Context();
  add(context.RejectedLists(), QStringLiteral("file list"), true);
  add(context.FailedArchives(), QStringLiteral("unpack"), false);
  add(context.RefusedEntries(), QStringLiteral("refused"), false);
  {
    // The byte counters and the completed lists are read under one lock, so they belong to the
    // same moment.
    HostReadLock locker(context.Lock);
    // The installation check takes the counters for its own bar once the
    // transfers ended; what they held then is the pass's.
    const InstallerContext::PassBytes pass =
        context.KeptPassBytes().value_or(InstallerContext::PassBytes{context.Total(), context.TotalProgress()});
    outcome.bytesPlanned = pass.planned;
    outcome.bytesFetched = pass.fetched;
    outcome.filesFetched = context.LargeFiles.Completed.size() + context.SmallFiles.Completed.size();
  }
  const QString log = outcome.target + QStringLiteral("database/logs/installlog.html");
  // With an empty target the path would be relative and could find a log in the working directory.
  if (!outcome.target.isEmpty() && QFileInfo::exists(log)) outcome.log = log;
}

// QJsonObject keeps its keys sorted, so the order of the entries below does not decide the order
// in the file.
QByteArray RunReportJson(const RunOutcome& o) {
  QJsonArray failed;
  for (const RunFailure& f : o.failed)
    failed.append(QJsonObject{{QStringLiteral("file"), f.file},
                              {QStringLiteral("address"), f.address},
                              {QStringLiteral("reason"), f.reason},
                              {QStringLiteral("status"), f.status}});
  QJsonObject pages;
  // Dividing by 1000.0 keeps the fraction: 1500 ms is written as 1.5 seconds.
  for (auto it = o.pageMs.cbegin(); it != o.pageMs.cend(); ++it) pages.insert(it.key(), it.value() / 1000.0);
  const QJsonObject root{
      {QStringLiteral("exit_code"), o.exitCode},
      {QStringLiteral("page"), o.page},
      {QStringLiteral("finished"), o.finished},
      {QStringLiteral("cancelled"), o.cancelled},
      {QStringLiteral("mode"), o.mode},
      {QStringLiteral("kind"), o.kind},
      {QStringLiteral("channel"), o.channel},
      {QStringLiteral("server"), o.server},
      {QStringLiteral("target"), o.target},
      {QStringLiteral("language"), o.language},
      {QStringLiteral("installed"), QJsonArray::fromStringList(o.installed)},
      {QStringLiteral("files_fetched"), o.filesFetched},
      {QStringLiteral("failed"), failed},
      {QStringLiteral("messages"), QJsonArray::fromStringList(o.messages)},
      {QStringLiteral("bytes"),
       QJsonObject{{QStringLiteral("planned"), o.bytesPlanned}, {QStringLiteral("fetched"), o.bytesFetched}}},
      {QStringLiteral("seconds"),
       QJsonObject{{QStringLiteral("total"), o.totalMs / 1000.0}, {QStringLiteral("pages"), pages}}},
      {QStringLiteral("log"), o.log},
      {QStringLiteral("report"), o.report},
  };
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Only a FileWriteError becomes false; any other exception passes on to the caller.
bool WriteRunReport(const QString& file, const RunOutcome& outcome) {
  try {
    WriteBytesFile(file, RunReportJson(outcome));
    return true;
  } catch (const FileWriteError&) {
    return false;
  }
}

} // namespace solvane
