// A module's file list as a channel serves it and as installation media hold
// it, planned for a repair of an empty target folder: every entry goes
// through the path guard and into the workers' lists.
#include "FuzzSupport.h"

#include "CatalogFakes.h"
#include "catalog/DownloadPlan.h"

#include <QFileInfo>

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::Bytes(data, size);
  const TModules modules = {test::Module(QStringLiteral("agent"), QStringLiteral("TOOLS"))};
  const QString media = fuzz::FreshFolder(QStringLiteral("media"));
  const QString mediaList = DownloadPlan::FileListAddress(media, modules[0], QStringLiteral("EN"));
  QDir().mkpath(QFileInfo(mediaList).absolutePath());
  fuzz::WriteFile(mediaList, bytes);
  for (const bool online : {true, false}) {
    const QString base = online ? QStringLiteral("http://fuzz.invalid/") : media;
    const QString target = fuzz::FreshFolder(QStringLiteral("target"));
    const CatalogSettings settings(base, target, QStringLiteral("EN"), online);
    test::RecordingHost host;
    test::FakeFetcher fetcher;
    fetcher.resources.insert(DownloadPlan::FileListAddress(base, modules[0], settings.Language), bytes);
    test::FakePlanTarget planned;

    DownloadPlan plan(host, fetcher, planned, settings, [](const QString&) { return QString(); }, 1);
    plan.BuildFileList(modules);
    // Whatever the list says, nothing may be queued to land outside the target.
    for (const TFiles* list : {&planned.small, &planned.large, &planned.extract})
      for (const TFile& file : *list)
        if (!QDir::cleanPath(target + file.FileName).startsWith(target)) __builtin_trap();
  }
  return 0;
}
