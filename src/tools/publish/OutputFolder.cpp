/*
 * Brings an output folder up to date with as few changes as possible. Both writers first compare
 * the target with the new contents and stop if they match; otherwise they go through a QSaveFile,
 * which leaves the old file in place until the commit. Pruning is a separate step that trusts the
 * caller's list of relative paths to keep.
 */
#include "tools/publish/OutputFolder.h"

#include "tools/publish/PublishError.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace solvane {
namespace {

constexpr qint64 kChunk = 1024 * 1024;

// The sizes are compared before any byte is read. A missing or unreadable file counts as
// different, which sends the caller on to write it.
bool HoldsExactly(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size()) return false;
  for (qint64 offset = 0; offset < bytes.size(); offset += kChunk) {
    const QByteArray chunk = file.read(kChunk);
    if (chunk.isEmpty() || QByteArrayView(chunk) != QByteArrayView(bytes).sliced(offset, chunk.size())) return false;
  }
  return true;
}

// Needs `source` open for reading, and leaves its position wherever the comparison stopped.
bool SameContents(QFile& source, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != source.size() || !source.seek(0)) return false;
  while (!source.atEnd()) {
    const QByteArray expected = source.read(kChunk);
    if (expected.isEmpty() || file.read(kChunk) != expected) return false;
  }
  return true;
}

void CreateFolderOf(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw PublishError(QStringLiteral("cannot create the folder %1").arg(folder));
}

} // namespace

WriteOutcome WriteIfChanged(const QString& path, const QByteArray& bytes) {
  if (HoldsExactly(path, bytes)) return WriteOutcome::Unchanged;
  CreateFolderOf(path);
  QSaveFile file(path);
  QString error;
  // A short write counts as a failure; the uncommitted QSaveFile then drops its temporary file and
  // the target stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) error = file.errorString();
  if (error.isEmpty() && FlushAndCommit(file, &error)) return WriteOutcome::Written;
  throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, error));
}

WriteOutcome CopyIfChanged(const QString& source, const QString& path) {
  QFile input(source);
  if (!input.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read %1: %2").arg(source, input.errorString()));
  if (SameContents(input, path)) return WriteOutcome::Unchanged;
  CreateFolderOf(path);
  QSaveFile file(path);
  // The comparison has moved the read position, so copying without this seek could lose the start
  // of the file.
  bool ok = input.seek(0) && file.open(QIODevice::WriteOnly);
  while (ok && !input.atEnd()) {
    const QByteArray chunk = input.read(kChunk);
    // An empty chunk before the end means the read failed, and the copy is given up rather than
    // committed short.
    ok = !chunk.isEmpty() && file.write(chunk) == chunk.size();
  }
  QString error = ok ? QString() : file.errorString();
  if (ok && FlushAndCommit(file, &error)) return WriteOutcome::Written;
  throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, error));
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
    // isDir() follows links, so a link to a folder needs the second test. It is then treated like
    // a file: the link is deleted, not what it points to.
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
  // A sub-folder's path is longer than its parent's, so ordering by length is enough. The result
  // is ignored because folders with kept files must stay.
  for (const QString& folder : folders) QDir().rmdir(folder); // only succeeds when empty
  std::sort(removed.begin(), removed.end());
  return removed;
}

} // namespace solvane
