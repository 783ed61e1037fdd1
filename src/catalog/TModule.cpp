/*
 * Turns a module's name and group into its folder, the name "sdk" winning over any group, and
 * looks for a selected module.
 */
#include "catalog/TModule.h"

namespace solvane {

QString ModuleFolder(const QString& name, const QString& group) {
  if (name == u"sdk") return QStringLiteral("sdk/");
  if (group == u"AVATARS") return QStringLiteral("modules/agent/characters/") + name + u'/';
  return QStringLiteral("modules/") + name + u'/';
}

bool OffersInstallableModule(const TModules& IdxModules) {
  for (const TModule& module : IdxModules)
    if (module.selected) return true;
  return false;
}

} // namespace solvane
