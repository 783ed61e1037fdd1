/*
 * Scans one module's folder and then works out which language archives hold each file. The
 * manifest's paths are compared with the scanned files, so a plan is returned only after both
 * agree.
 */
#include "tools/publish/ModulePlan.h"

#include "tools/publish/PublishError.h"

#include <algorithm>

namespace solvane {
namespace {

// "data/" covers "data/a.txt" but not "database.txt"; "data" without the slash matches only a file
// of exactly that path.
bool Claims(const QString& claimed, const QString& path) {
  return claimed.endsWith(u'/') ? path.startsWith(claimed) : path == claimed;
}

void SplitByLanguage(ModulePlan& m) {
  // Claims are checked before the split, since a mistyped path would otherwise let its file slip
  // into every language's archive.
  for (auto it = m.def.only.cbegin(); it != m.def.only.cend(); ++it) {
    for (const QString& claimed : it.value()) {
      const bool names = std::any_of(m.files.cbegin(), m.files.cend(),
                                     [&](const ProductFile& f) { return Claims(claimed, f.path); });
      if (!names)
        throw PublishError(QStringLiteral("only.%1 of module %2 names %3, which is not in its folder")
                               .arg(it.key(), m.def.name, claimed));
    }
  }
  for (const ProductFile& f : m.files) {
    QStringList languages;
    for (auto it = m.def.only.cbegin(); it != m.def.only.cend(); ++it)
      if (std::any_of(it.value().cbegin(), it.value().cend(), [&](const QString& c) { return Claims(c, f.path); }))
        languages.append(it.key());
    for (const QString& code : languages.isEmpty() ? m.def.languages : languages) m.byLanguage[code].append(f);
  }
  // A language that received nothing has no entry in byLanguage; value() then yields an empty list
  // without adding one.
  for (const QString& code : m.def.languages)
    if (m.byLanguage.value(code).isEmpty())
      throw PublishError(QStringLiteral("module %1 has no file for the language %2").arg(m.def.name, code));
  for (const QString& db : m.def.dbFiles)
    if (std::none_of(m.files.cbegin(), m.files.cend(), [&](const ProductFile& f) { return f.path == db; }))
      throw PublishError(QStringLiteral("db of module %1 names %2, which is not a file in its folder").arg(m.def.name, db));
}

} // namespace

ModulePlan PlanModule(const QString& productDir, const ModuleSpec& def) {
  // The two strings are joined as they are, so productDir must end in "/".
  ModulePlan m{def, ScanProductTree(productDir + def.name, def.name), {}};
  if (m.files.isEmpty()) throw PublishError(QStringLiteral("the folder of module %1 holds no file").arg(def.name));
  SplitByLanguage(m);
  return m;
}

} // namespace solvane
