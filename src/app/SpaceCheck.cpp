#include "app/SpaceCheck.h"

#include "util/Saturating.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace solvane {
namespace {

// Regular files below the target folder, without the user's database/
// (settings and logs, which no run replaces) and without following links.
qint64 BytesPresent(const QString& targetDir) {
  if (targetDir.isEmpty() || !QFileInfo(targetDir).isDir()) return 0;
  const QString database = targetDir + QStringLiteral("database/");
  qint64 bytes = 0;
  QDirIterator it(targetDir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo file = it.nextFileInfo();
    if (!file.filePath().startsWith(database)) bytes = SaturatingAdd(bytes, file.size());
  }
  return bytes;
}

} // namespace

// Every figure is at least 0, so the sums can only run too high, never wrap:
// a figure beyond belief makes the run need more than any drive holds.
qint64 SpaceEstimate::Needed() const {
  return SaturatingAdd(SaturatingAdd(downloads, joinHeadroom), std::max<qint64>(0, installed - present));
}

SpaceEstimate EstimateSpace(const SpaceInput& input) {
  SpaceEstimate e;
  const qint64 animation = std::max<qint64>(0, input.animationUnpacked);
  for (const TFile& file : input.downloads) {
    const qint64 size = file.size > 0 ? file.size : file.FileName == QLatin1String(kAnimationArchiveName) ? animation : 0;
    e.downloads = SaturatingAdd(e.downloads, size);
    e.joinHeadroom = std::max(e.joinHeadroom, size);
  }
  for (const TModule& module : input.modules)
    if (module.selected)
      e.installed = SaturatingAdd(e.installed, module.UnpackedSize >= 0 ? module.UnpackedSize : std::max<qint64>(0, module.Size));
  e.installed = SaturatingAdd(e.installed, animation);
  e.present = BytesPresent(input.targetDir);
  return e;
}

qint64 FreeBytes(const QString& folder) {
  QFileInfo existing(folder);
  while (!existing.exists() && !existing.isRoot() && !existing.filePath().isEmpty())
    existing = QFileInfo(existing.absolutePath());
  const QStorageInfo storage(existing.absoluteFilePath());
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace solvane
