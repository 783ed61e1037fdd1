// Runs the repair plan (BuildFileList, offline) over an installed tree and
// reports what it queued, so run.sh can time it against md5sum.
//
//   bench_plan MEDIA TARGET MODULE... [--threads N]
//
// MEDIA holds modules/<m>/<m>_win32_en.xml for every MODULE; TARGET is the
// installed tree. Exit status 0 when the plan ran to its end.
#include "catalog/DownloadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <stdexcept>

namespace {

using namespace solvane;

// A window without a screen: statuses are counted, events really processed.
class BenchHost : public CatalogHost {
public:
  qint64 statuses = 0, events = 0, errors = 0, maximum = -1;
  QString Phrase(const QString& key) const override { return key; }
  void SetProgress(qint64, const QString&) override {}
  void SetProgressMaximum(qint64 Maximum) override { maximum = Maximum; }
  void SetStatus(const QString&) override { ++statuses; }
  void ProcessEvents() override {
    ++events;
    QCoreApplication::processEvents();
  }
  void ShowMessageBox(const QString& text) override {
    ++errors;
    std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
  }
  bool Aborted() const override { return false; }
  void Log(const QString& Msg, LogColor color) override {
    if (color == LogColor::Red) std::fprintf(stderr, "log: %s\n", Msg.toLocal8Bit().constData());
  }
};

class NoFetcher : public Fetcher {
public:
  QString GetUrlText(const QString&) override { throw std::runtime_error("offline"); }
  bool DownloadToFile(const QString&, const QString&) override { return false; }
  QString HttpGetText(const QString&) override { throw std::runtime_error("offline"); }
};

class Lists : public PlanTarget {
public:
  TFiles small, large, extract;
  qint64 total = 0;
  TFiles& SmallFilesToDownload() override { return small; }
  TFiles& LargeFilesToDownload() override { return large; }
  TFiles& ToExtract() override { return extract; }
  void SetTotal(qint64 Total) override { total = Total; }
};

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int threads = 0;
  const qsizetype flag = args.indexOf("--threads");
  if (flag >= 0 && flag + 1 < args.size()) {
    threads = args.at(flag + 1).toInt();
    args.remove(flag, 2);
  }
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_plan MEDIA TARGET MODULE... [--threads N]\n");
    return 2;
  }
  const QString media = args.at(0).endsWith('/') ? args.at(0) : args.at(0) + '/';
  const QString target = args.at(1).endsWith('/') ? args.at(1) : args.at(1) + '/';
  TModules modules;
  for (const QString& name : args.mid(2)) {
    TModule module;
    module.name = name;
    module.group = "TOOLS";
    module.selected = true;
    modules.append(module);
  }

  BenchHost host;
  NoFetcher fetcher;
  Lists lists;
  QElapsedTimer timer;
  timer.start();
  DownloadPlan(host, fetcher, lists, {media, target, "EN", false}, {}, threads).BuildFileList(modules);
  const qint64 ms = timer.elapsed();

  // The animation archive is queued because the tree has no brain.wmv.
  const qsizetype queued = lists.extract.size() - 1;
  std::printf("plan: %lld ms, %lld statuses, %lld events, %lld queued, total %lld bytes\n",
              static_cast<long long>(ms), static_cast<long long>(host.statuses),
              static_cast<long long>(host.events), static_cast<long long>(queued),
              static_cast<long long>(lists.total));
  return host.maximum >= 0 && host.errors == 0 ? 0 : 1;
}
