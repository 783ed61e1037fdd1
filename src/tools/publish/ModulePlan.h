#pragma once

#include "tools/publish/ProductManifest.h"
#include "tools/publish/ProductTree.h"

#include <QList>
#include <QMap>
#include <QString>

namespace solvane {

// A module of the manifest with its files, split among its languages.
struct ModulePlan {
  ModuleSpec def;
  QList<ProductFile> files;                     // every file, sorted by path
  QMap<QString, QList<ProductFile>> byLanguage; // what each language's archive holds
};

// Scans productDir + the module's name and splits its files: a file named by
// an "only.<lang>" path goes to those languages, any other to all of them.
// Throws PublishError for an empty folder, a language left without files, and
// "only" or "db" paths that name nothing in the folder (besides what
// ScanProductTree refuses).
ModulePlan PlanModule(const QString& productDir, const ModuleSpec& def);

} // namespace solvane
