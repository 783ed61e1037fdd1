#pragma once

#include <QList>
#include <QString>

namespace solvane {

// One module of the catalogue, as the catalogue reader keeps it.
struct TModule {
  QString name;        // lower case (ASCII letters)
  QString Caption;     // title in the installation language
  QString group;       // upper case (ASCII letters); "AVATARS" marks a character
  QString languages;   // as written
  QString dependences; // as written; stored only
  QString platforms;   // as written; stored only
  QString info;        // description in the installation language (HTML)
  bool selected = false;
  qint64 Size = 0;     // bytes of the module's archive for the installation language
  // Bytes of the files that archive holds; -1 when the catalogue does not say.
  qint64 UnpackedSize = -1;
  // From a signed catalogue, for the installation language: SHA-256 of the
  // module's archive and of its file list; empty when the catalogue has none.
  QString ArchiveSHA256;
  QString FileListSHA256;
  // SHA-256 of the module's icon, from a signed catalogue; empty when it has none.
  QString IconSHA256;
  // Whether the module's folder was in the target folder before the
  // catalogue was read (which may create it to hold the module's icon): only
  // a folder that was there before is the user's to send to the trash.
  bool FolderExisted = true;

  friend bool operator==(const TModule&, const TModule&) = default;
};

// The window's module list, in catalogue order.
using TModules = QList<TModule>;

// The module's folder relative to the target folder, ending in "/":
// "sdk/" for the module "sdk", "modules/agent/characters/<name>/" for the
// group "AVATARS", "modules/<name>/" for any other. Exact comparisons on the
// converted name and group.
QString ModuleFolder(const QString& name, const QString& group);
inline QString ModuleFolder(const TModule& module) { return ModuleFolder(module.name, module.group); }

// Whether the catalogue selects at least one module to install.
bool OffersInstallableModule(const TModules& IdxModules);

} // namespace solvane
