#include "app/RunReport.h"

#include "app/TFormMain.h"
#include "net/TDown.h"
#include "util/HostLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

QString RunPageName(const TFormMain& form, Page page) {
  if (page == Page::TabMaintenance && form.ServerUnreachable()) return QStringLiteral("unreachable");
  return PageName(page);
}

void PageClock::PageShown(Page page) {
  const qint64 now = clock_.elapsed();
  spent_[current_] += now - since_;
  current_ = PageName(page);
  since_ = now;
}

void PageClock::Fill(RunOutcome& outcome) const {
  const qint64 now = clock_.elapsed();
  outcome.pageMs = spent_;
  outcome.pageMs[current_] += now - since_;
  outcome.totalMs = now;
}

void FillFromInstaller(TFormMain& form, RunOutcome& outcome) {
  outcome.finished = form.Finished();
  outcome.online = form.OnLine;
  outcome.repair = form.lReinstall;
  outcome.channel = form.Channel;
  outcome.server = form.OnLine ? form.AppSettings().DownloadServer : form.Path;
  outcome.target = form.TargetDir();
  outcome.language = form.Language();
  if (outcome.finished)
    for (const TModule& module : form.IdxModules)
      if (module.selected) outcome.installed << module.name;
  const QString base = form.BaseURL;
  const auto add = [&](const TFiles& files, const QString& reason, bool addressed) {
    for (const TFile& f : files) {
      const QString address = addressed ? base + f.FileName : QString();
      QString status;
      for (TDown* worker : {form.LargeFilesWorker(), form.SmallFilesWorker()})
        if (worker && status.isEmpty() && !address.isEmpty()) status = worker->LastError(address);
      outcome.failed.append({form.TargetDir() + f.FileName, address, reason, status});
    }
  };
  add(form.GaveUpDownloads(), QStringLiteral("download"), true);
  InstallerContext& context = form.Context();
  add(context.RejectedLists(), QStringLiteral("file list"), true);
  add(context.FailedArchives(), QStringLiteral("unpack"), false);
  add(context.RefusedEntries(), QStringLiteral("refused"), false);
  {
    HostReadLock locker(context.Lock);
    outcome.bytesPlanned = context.Total();
    outcome.bytesFetched = context.TotalProgress();
    outcome.filesFetched = context.LargeFiles.Completed.size() + context.SmallFiles.Completed.size();
  }
  if (!outcome.target.isEmpty()) outcome.log = outcome.target + QStringLiteral("database/logs/installlog.html");
}

QByteArray RunReportJson(const RunOutcome& o) {
  QJsonArray failed;
  for (const RunFailure& f : o.failed)
    failed.append(QJsonObject{{QStringLiteral("file"), f.file},
                              {QStringLiteral("address"), f.address},
                              {QStringLiteral("reason"), f.reason},
                              {QStringLiteral("status"), f.status}});
  QJsonObject pages;
  for (auto it = o.pageMs.cbegin(); it != o.pageMs.cend(); ++it) pages.insert(it.key(), it.value() / 1000.0);
  const QJsonObject root{
      {QStringLiteral("exit_code"), o.exitCode},
      {QStringLiteral("page"), o.page},
      {QStringLiteral("finished"), o.finished},
      {QStringLiteral("cancelled"), o.cancelled},
      {QStringLiteral("mode"), o.online ? QStringLiteral("online") : QStringLiteral("offline")},
      {QStringLiteral("kind"), o.repair ? QStringLiteral("repair") : QStringLiteral("install")},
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

bool WriteRunReport(const QString& file, const RunOutcome& outcome) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(RunReportJson(outcome));
  return out.commit();
}

} // namespace solvane
