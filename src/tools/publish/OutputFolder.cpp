#include "tools/publish/OutputFolder.h"

#include "tools/publish/PublishError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace solvane {
namespace {

bool HoldsExactly(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size()) return false;
  constexpr qint64 kChunk = 1024 * 1024;
  for (qint64 offset = 0; offset < bytes.size(); offset += kChunk) {
    const QByteArray chunk = file.read(kChunk);
    if (chunk.isEmpty() || QByteArrayView(chunk) != QByteArrayView(bytes).sliced(offset, chunk.size())) return false;
  }
  return true;
}

} // namespace

WriteOutcome WriteIfChanged(const QString& path, const QByteArray& bytes) {
  if (HoldsExactly(path, bytes)) return WriteOutcome::Unchanged;
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw PublishError(QStringLiteral("cannot create the folder %1").arg(folder));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  return WriteOutcome::Written;
}

QStringList PruneFolder(const QString& root, const QSet<QString>& keep) {
  QStringList removed;
  const QDir base(root);
  if (!base.exists()) return removed;

  QStringList folders;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString full = it.next();
    const QFileInfo info(full);
    if (info.isDir() && !info.isSymLink()) {
      folders.append(full);
      continue;
    }
    if (keep.contains(base.relativeFilePath(full))) continue;
    if (!QFile::remove(full)) throw PublishError(QStringLiteral("cannot delete the stale file %1").arg(full));
    removed.append(full);
  }
  // Deepest first, so a folder's emptied sub-folders are gone before it.
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& folder : folders) QDir().rmdir(folder); // only succeeds when empty
  std::sort(removed.begin(), removed.end());
  return removed;
}

} // namespace solvane
