/*
 * Works out how many bytes one archive may unpack to and which of the installer's own files it
 * must not write. LimitsForArchive looks up the catalogue's figure, widens it by the margin and
 * pairs it with the path list. A figure of -1 means unknown and passes through each step
 * unchanged.
 */
#include "app/ArchiveLimits.h"

#include "catalog/TextValues.h"
#include "removal/InstallRecord.h"
#include "util/Saturating.h"
#include "util/TFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {

qint64 UnpackedBound(qint64 figure) {
  if (figure < 0) return -1;
  // 1000000 becomes 1000000 + 10000 + 65536 = 1075536. Saturating sums keep a huge figure from
  // wrapping to a negative one, which would read as unknown.
  return SaturatingAdd(SaturatingAdd(figure, figure / 100), 64 * 1024);
}

qint64 UnpackedFigure(const TModules& modules, qint64 animationUnpacked, const QString& language,
                      const QString& fileName) {
  const QString name = AsciiLower(fileName);
  if (name == QLatin1String(kAnimationArchiveName)) return animationUnpacked;

  const TModule* owner = nullptr;
  qsizetype ownerDepth = -1;
  for (const TModule& module : modules) {
    if (!module.selected) continue;
    if (name == AsciiLower(module.name + QStringLiteral("_win32_") + language + QStringLiteral(".7z")))
      return module.UnpackedSize;
    const QString folder = ModuleFolder(module);
    // The longest matching folder wins, whatever the order of the modules.
    if (name.startsWith(folder) && folder.size() > ownerDepth) {
      owner = &module;
      ownerDepth = folder.size();
    }
  }
  if (owner) return owner->UnpackedSize;

  qint64 all = 0;
  for (const TModule& module : modules) {
    if (!module.selected) continue;
    // One selected module without a figure makes the whole sum unknown.
    if (module.UnpackedSize < 0) return -1;
    all = SaturatingAdd(all, module.UnpackedSize);
  }
  return modules.isEmpty() ? -1 : all;
}

QList<QByteArray> InstallerOwnPaths(const QString& targetDir, const QString& reportJson) {
  // The installation's record among them: what a removal deletes is read
  // from it, so no archive may write it.
  QList<QByteArray> paths{"install.xml", "database/logs/installlog.html", "database/logs/report.html",
                          kInstallRecordFile};
  if (!reportJson.isEmpty() && !targetDir.isEmpty()) {
    const QString relative = QDir(targetDir).relativeFilePath(QFileInfo(reportJson).absoluteFilePath());
    // A report outside the target needs no entry; on another Windows drive the path comes back
    // absolute.
    if (relative != u".." && !relative.startsWith(QStringLiteral("../")) && !QDir::isAbsolutePath(relative))
      paths.append(QFile::encodeName(QDir::cleanPath(relative)));
  }
  return paths;
}

ExtractionLimits LimitsForArchive(const TModules& modules, qint64 animationUnpacked, const QString& language,
                                  const QString& fileName, const QList<QByteArray>& ownPaths) {
  return {ownPaths, UnpackedBound(UnpackedFigure(modules, animationUnpacked, language, fileName))};
}

} // namespace solvane
