#include "tools/publish/ProductWarnings.h"

#include "util/UtilVersion.h"

namespace solvane {
namespace {

const QStringList kInstallerLanguages{QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")};

void LanguageWarnings(const QList<ModulePlan>& modules, QStringList& warnings) {
  QStringList installed;
  for (const ModulePlan& m : modules)
    if (m.def.selected && m.def.installation) installed << m.def.name;
  if (installed.isEmpty()) return;
  for (const QString& code : kInstallerLanguages) {
    QStringList lacking;
    for (const ModulePlan& m : modules)
      if (m.def.selected && m.def.installation && !m.def.languages.contains(code)) lacking << m.def.name;
    if (lacking.isEmpty()) continue;
    if (lacking.size() == installed.size())
      warnings << QStringLiteral("no installed module is published in %1: an installation in %1 puts down only the "
                                 "animation")
                      .arg(code);
    else
      warnings << QStringLiteral("%1 is published for some modules only: an installation in %1 leaves out %2")
                      .arg(code, lacking.join(QStringLiteral(", ")));
  }
}

bool HoldsFile(const QList<ModulePlan>& modules, const QString& path) {
  for (const ModulePlan& m : modules)
    for (const ProductFile& f : m.files)
      if (f.path == path) return true;
  return false;
}

} // namespace

QStringList ProductWarnings(const QList<ModulePlan>& modules, const QString& version, const QString& ownVersion) {
  QStringList warnings;
  LanguageWarnings(modules, warnings);
  if (!HoldsFile(modules, StartedProgramPath()))
    warnings << QStringLiteral("no module holds %1: the installer starts it at the end of every installation")
                    .arg(StartedProgramPath());
  if (!HoldsFile(modules, DesktopProgramPath()))
    warnings << QStringLiteral("no module holds %1: the desktop entry points to it").arg(DesktopProgramPath());
  if (!ownVersion.isEmpty() && IsNewerVersion(ownVersion, version))
    warnings << QStringLiteral("the channel asks for installer version %1, newer than this build (%2): installers "
                               "older than %1 end on the out-of-date page")
                    .arg(version, ownVersion);
  return warnings;
}

} // namespace solvane
