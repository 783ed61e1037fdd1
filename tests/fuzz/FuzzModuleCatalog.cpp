// The module catalogue as a channel serves it and as installation media hold
// it (where a byte-order mark may make it UTF-16), read into the module list
// with its icons refused (neither source has any); the sizes it gives are
// then summed as the space check sums them.
#include "FuzzSupport.h"

#include "CatalogFakes.h"
#include "app/SpaceCheck.h"
#include "catalog/ModuleCatalog.h"

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::Bytes(data, size);
  const QString media = fuzz::FreshFolder(QStringLiteral("media"));
  fuzz::WriteFile(media + QStringLiteral("idxmodules.xml"), bytes);
  for (const bool online : {true, false}) {
    const QString base = online ? QStringLiteral("http://fuzz.invalid/") : media;
    const CatalogSettings settings(base, fuzz::FreshFolder(QStringLiteral("target")), QStringLiteral("EN"), online);
    test::RecordingHost host;
    test::FakeFetcher fetcher;
    fetcher.resources.insert(base + QStringLiteral("idxmodules.xml"), bytes);

    ModuleCatalog catalog(host, fetcher, settings);
    TModules modules;
    if (!catalog.LoadModuleList(modules)) {
      if (!modules.isEmpty()) __builtin_trap();
      continue;
    }
    SpaceInput space{modules, {}, catalog.AnimationUnpacked(), settings.TargetDir};
    for (const TModule& module : modules) space.downloads.append(TFile{module.name, QString(), module.Size});
    if (EstimateSpace(space).Needed() < 0) __builtin_trap();
  }
  return 0;
}
