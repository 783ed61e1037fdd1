#pragma once

#include <QString>

namespace solvane {

// Where the installer looks for each file of a channel, relative to the
// channel's "install/" or "update/" folder (or to the media folder beside
// the installer). The same rules place a module below the target folder.

// "sdk/" for the module "sdk", "modules/agent/characters/<name>/" for the
// group "AVATARS", "modules/<name>/" otherwise.
QString ModuleFolderOf(const QString& name, const QString& group);

// The archive a fresh installation fetches: "<name>_win32_<lang>.7z", lower case.
QString ModuleArchiveName(const QString& name, const QString& language);

// The module's file list for a repair: ModuleFolderOf + "<name>_win32_<lang>.xml",
// the language in lower case.
QString FileListPath(const QString& name, const QString& group, const QString& language);

// The archive that carries one installed file in a repair: its path + ".7z".
inline QString FileArchivePath(const QString& installedPath) { return installedPath + QStringLiteral(".7z"); }

// The icon the installer copies into the module's folder: where it lies below
// the target folder, and where the installer fetches it. Empty for "kernel",
// which has none.
QString InstalledIconPath(const QString& name, const QString& group);
QString ServedIconPath(const QString& name, const QString& group);

inline QString AnimationFileName() { return QStringLiteral("brain.wmv"); }
inline QString AnimationArchiveName() { return QStringLiteral("brain.wmv.7z"); }
inline QString CatalogFileName() { return QStringLiteral("idxmodules.xml"); }
inline QString InstallVersionFileName() { return QStringLiteral("installversion.xml"); }
inline QString MaintenanceFileName() { return QStringLiteral("maintenance.xml"); }

} // namespace solvane
