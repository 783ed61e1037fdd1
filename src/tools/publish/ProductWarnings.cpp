/*
 * Gathers advice about a product that can be published but would not install or start as expected.
 * Each check reads the finished module plans and appends sentences to one shared list, in a fixed
 * order. Nothing here throws a PublishError or changes a plan, so the caller decides what to do
 * with the sentences.
 */
#include "tools/publish/ProductWarnings.h"

#include "util/UtilVersion.h"

namespace solvane {
namespace {

const QStringList kInstallerLanguages{QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")};

// Only modules both selected and marked for installation count; one that is off by default may
// lack a language without a warning.
void LanguageWarnings(const QList<ModulePlan>& modules, QStringList& warnings) {
  QStringList installed;
  for (const ModulePlan& m : modules)
    if (m.def.selected && m.def.installation) installed << m.def.name;
  // With nothing installed no module can lack a language, so the loop below would add nothing.
  if (installed.isEmpty()) return;
  for (const QString& code : kInstallerLanguages) {
    QStringList lacking;
    for (const ModulePlan& m : modules)
      if (m.def.selected && m.def.installation && !m.def.languages.contains(code)) lacking << m.def.name;
    if (lacking.isEmpty()) continue;
    // Both lists use the same filter, so equal sizes mean that every installed module lacks the
    // language. With three installed modules and two without ES, the other message names those
    // two.
    if (lacking.size() == installed.size())
      warnings << QStringLiteral("no installed module is published in %1: the installer refuses to install in %1")
                      .arg(code);
    else
      warnings << QStringLiteral("%1 is published for some modules only: an installation in %1 leaves out %2")
                      .arg(code, lacking.join(QStringLiteral(", ")));
  }
}

// The module that holds `path` and the file; null when none does.
const ProductFile* FindFile(const QList<ModulePlan>& modules, const QString& path, QString* module) {
  // The first match in catalogue order wins, even if a later module holds the same path.
  for (const ModulePlan& m : modules)
    for (const ProductFile& f : m.files)
      if (f.path == path) {
        *module = m.def.name;
        // Points into `modules`, so it is valid only while that list lives unchanged.
        return &f;
      }
  return nullptr;
}

// `role`: what uses the program; `cannot`: what fails when it cannot run.
void ProgramWarning(const QList<ModulePlan>& modules, const QString& path, const QString& role,
                    const QString& cannot, QStringList& warnings) {
  QString module;
  const ProductFile* file = FindFile(modules, path, &module);
  // A missing program and one without an execute bit exclude each other, so each program gives at
  // most one warning. `module` is filled only when the file was found, and only the second message
  // uses it.
  if (file == nullptr)
    warnings << QStringLiteral("no module holds %1: %2").arg(path, role);
  else if (!file->executable)
    warnings << QStringLiteral("%1 of module %2 is not executable (no execute bit): %3").arg(path, module, cannot);
}

void FolderWarnings(const QList<ModulePlan>& modules, const QStringList& productFolders, QStringList& warnings) {
  // Selected or not, every module of the manifest counts as declared. Names are compared with
  // their letter case, so a folder "Kernel" is reported even if a module "kernel" exists.
  QStringList declared;
  for (const ModulePlan& m : modules) declared << m.def.name;
  for (const QString& folder : productFolders)
    if (!declared.contains(folder))
      warnings << QStringLiteral("the folder %1/ is no module of product.ini: nothing of it is published").arg(folder);
}

} // namespace

QStringList ProductWarnings(const QList<ModulePlan>& modules, const QString& version, const QString& ownVersion,
                            const QStringList& productFolders) {
  QStringList warnings;
  LanguageWarnings(modules, warnings);
  ProgramWarning(modules, StartedProgramPath(), QStringLiteral("the installer starts it at the end of every installation"),
                 QStringLiteral("the installer cannot start it, and every installation ends with exit code 6"),
                 warnings);
  ProgramWarning(modules, DesktopProgramPath(), QStringLiteral("the desktop entry points to it"),
                 QStringLiteral("the desktop entry cannot start it"), warnings);
  FolderWarnings(modules, productFolders, warnings);
  // The arguments run from own build to channel version; the message takes them the other way
  // round, with %1 as the channel's version in both places.
  if (!ownVersion.isEmpty() && IsNewerVersion(ownVersion, version))
    warnings << QStringLiteral("the channel asks for installer version %1, newer than this build (%2): installers "
                               "older than %1 end on the out-of-date page")
                    .arg(version, ownVersion);
  return warnings;
}

} // namespace solvane
