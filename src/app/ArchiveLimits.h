#pragma once

#include "catalog/TModule.h"
#include "extract/ExtractionLimits.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace solvane {

// What the catalogue allows one archive to unpack to: its figure and a small
// margin (1 % and 64 KiB) for the rounding of an older publisher.
qint64 UnpackedBound(qint64 figure);

// The catalogue's unpacked figure for the archive `fileName` (as the lists
// name it): the animation's for "brain.wmv.7z"; for a module archive
// (name_win32_language.7z) its module's; for a file of a repair, the module
// whose folder holds it (the deepest such folder); otherwise all selected
// modules' together. -1 when the catalogue gives no figure for it.
qint64 UnpackedFigure(const TModules& modules, qint64 animationUnpacked, const QString& language,
                      const QString& fileName);

// The installer's own files below the target folder ("/"-separated, relative):
// the state file, the log, the report page and, when it lies there, the
// --report-json file (`reportJson`, any path; empty: none).
QList<QByteArray> InstallerOwnPaths(const QString& targetDir, const QString& reportJson);

// Both together, for one archive.
ExtractionLimits LimitsForArchive(const TModules& modules, qint64 animationUnpacked, const QString& language,
                                  const QString& fileName, const QList<QByteArray>& ownPaths);

} // namespace solvane
