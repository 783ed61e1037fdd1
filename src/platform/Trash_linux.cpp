#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace solvane {

bool DeleteFolder(const QString& Path) {
  constexpr qsizetype MaxPathLength = 254;
  if (Path.isEmpty() || Path.size() > MaxPathLength) return false;

  QString target = Path;
  while (target.size() > 1 && target.endsWith(u'/')) target.chop(1);
  const QFileInfo info(target);
  if (!info.exists() && !info.isSymLink()) return false;

  // Without the data folder QFile::moveToTrash reports success but leaves the
  // trash folders in the current folder.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) return false;
  return QFile::moveToTrash(target);
}

} // namespace solvane
