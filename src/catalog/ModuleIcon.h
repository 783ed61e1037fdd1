#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Fetcher.h"

#include <QString>

#include <functional>
#include <vector>

namespace solvane {

// Where a module's icon comes from and where it goes, both full: the source
// is an address (online) or a local path (offline) under BaseURL, the
// destination a path under TargetDir.
struct ModuleIconPlace {
  QString Source;
  QString Destination;
};

// The icon's place for the module; the rows of the table below are exact
// comparisons on the converted name and group:
//   "sdk":              BaseURL + "sdk.png"        -> TargetDir + "sdk/images/icon.png"
//   group not AVATARS:  BaseURL + name + ".png"    -> TargetDir + "modules/<name>/images/icon.png"
//   group AVATARS:      BaseURL + name + "/icon.png" -> TargetDir + "modules/agent/characters/<name>/icon.png"
ModuleIconPlace IconPlace(const CatalogSettings& settings, const QString& name, const QString& group);

// Fetches (online, DownloadToFile) or copies (offline, replacing an old file)
// the module's icon into its folder, creating the folders. Nothing for the
// module "kernel". A missing icon is not an error and is not logged; a name
// whose destination would leave the target folder is refused with a red log
// line and nothing is fetched.
//
// With a publisher key set, the icon goes to a temporary file beside its
// destination first and replaces the destination only when its SHA-256 is
// `iconSHA256` (the signed catalogue's digest); a mismatch or a missing
// digest keeps nothing and logs a red line naming the icon. An icon is not
// code, so a refused one does not stop the installation.
void LoadModuleIcon(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log, const QString& name,
                    const QString& group, const QString& iconSHA256 = {});

// One module's icon in LoadModuleIcons; a module whose catalogue entry names
// an empty icon is not `wanted` (nothing is fetched for it).
struct IconRequest {
  QString name;
  QString group;
  QString iconSHA256;
  bool wanted = true;
};

// LoadModuleIcon for each module, with the same log lines in the same order;
// online the icons are fetched together first (Fetcher::DownloadToFiles).
// `afterEach`, when set, runs after each module's icon, in order.
void LoadModuleIcons(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log,
                     const std::vector<IconRequest>& icons, const std::function<void(std::size_t)>& afterEach);

} // namespace solvane
