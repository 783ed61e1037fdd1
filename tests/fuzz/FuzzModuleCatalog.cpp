// The module catalogue as a channel serves it, read into the module list
// with its icons refused (the fake channel has none).
#include "FuzzSupport.h"

#include "CatalogFakes.h"
#include "catalog/ModuleCatalog.h"
#include "util/Cp1252.h"

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString base = QStringLiteral("http://fuzz.invalid/");
  const CatalogSettings settings(base, fuzz::FreshFolder(QStringLiteral("target")), QStringLiteral("EN"), true);
  test::RecordingHost host;
  test::FakeFetcher fetcher;
  fetcher.resources.insert(base + QStringLiteral("idxmodules.xml"), fuzz::Bytes(data, size));

  ModuleCatalog catalog(host, fetcher, settings);
  TModules modules;
  if (!catalog.LoadModuleList(modules) && !modules.isEmpty()) __builtin_trap();
  return 0;
}
