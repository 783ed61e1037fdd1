/*
 * Keeps finished folders on disk under a root, one subfolder per generation, and hands out copies.
 * A request takes the key's lock file, looks for the kept folder, lets the maker fill a temporary
 * sibling if there is none, renames that into place and copies it to the caller's destination. The
 * functions at the end feed trees, texts and program stamps into a hash, from which keys can be
 * built. Processes share state through the file system alone.
 */
#include "e2e/SharedFolderCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace solvane::e2e {
namespace {

// A maker that runs longer than this (publishing a large product under a
// sanitizer on a loaded machine) leaves the waiting processes to fail.
constexpr auto kLockWait = std::chrono::minutes(10);

std::vector<QFileInfo> EntriesBelow(const QString& folder) {
  std::vector<QFileInfo> entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    entries.push_back(it.fileInfo());
  }
  return entries;
}

bool CopyTree(const QString& from, const QString& to, QString* error) {
  const QDir base(from);
  if (!QDir().mkpath(to)) {
    *error = "cannot create " + to;
    return false;
  }
  // QFile::copy neither creates parent folders nor overwrites, so a file already present at the
  // target makes the whole copy fail, leaving what was copied so far.
  for (const QFileInfo& entry : EntriesBelow(from)) {
    const QString target = to + u'/' + base.relativeFilePath(entry.filePath());
    const bool copied = entry.isDir() ? QDir().mkpath(target) : QFile::copy(entry.filePath(), target);
    if (!copied) {
      *error = "cannot copy " + entry.filePath() + " to " + target;
      return false;
    }
  }
  return true;
}

} // namespace

SharedFolderCache::SharedFolderCache(const QString& root, const QByteArray& generation)
    : folder_(root + u'/' + QString::fromLatin1(generation)) {
  QDir().mkpath(folder_);
  for (const QFileInfo& other : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (other.fileName() != QString::fromLatin1(generation)) QDir(other.filePath()).removeRecursively();
}

bool SharedFolderCache::copyInto(const QByteArray& key, const QString& destination, const Maker& make,
                                 QString* error) const {
  const QString kept = folder_ + u'/' + QString::fromLatin1(key);
  // The lock file lies beside the kept folder, so creating it does not make the existence test
  // below succeed.
  QLockFile lock(kept + ".lock");
  // Making a folder may take long; only a holder that died frees the lock.
  lock.setStaleLockTime(0);
  if (!lock.tryLock(kLockWait)) {
    *error = "cannot lock " + kept + ".lock";
    return false;
  }
  // Tested only once the lock is held: a process that waited finds the folder the previous holder
  // finished and skips the maker.
  if (!QFileInfo::exists(kept)) {
    // What a holder that died left half made.
    for (const QFileInfo& left : QDir(folder_).entryInfoList({QFileInfo(kept).fileName() + ".making-*"}, QDir::Dirs))
      QDir(left.filePath()).removeRecursively();
    // Being in the same parent as the kept folder lets a plain rename publish it. Until
    // auto-removal is switched off, each return below deletes it.
    QTemporaryDir made(kept + ".making-XXXXXX");
    if (!made.isValid()) {
      *error = "cannot create a folder beside " + kept;
      return false;
    }
    const Made outcome = make(made.path(), error);
    if (outcome == Made::Failed) return false;
    if (outcome == Made::UseOnce) return CopyTree(made.path(), destination, error);
    if (!QDir().rename(made.path(), kept)) {
      *error = "cannot rename " + made.path() + " to " + kept;
      return false;
    }
    made.setAutoRemove(false);
  }
  return CopyTree(kept, destination, error);
}

// On false the hash may already hold part of the tree, so its result must not be used as a key.
bool AddTree(QCryptographicHash& hash, const QString& folder) {
  const QDir base(folder);
  std::vector<std::pair<QString, QFileInfo>> entries;
  for (const QFileInfo& entry : EntriesBelow(folder)) entries.emplace_back(base.relativeFilePath(entry.filePath()), entry);
  // Directory order can differ between file systems; sorting gives equal trees equal digests.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, entry] : entries) {
    if (entry.isSymLink() || !(entry.isDir() || entry.isFile())) return false;
    AddField(hash, path.toUtf8());
    AddField(hash, entry.isDir() ? "folder" : "file");
    AddField(hash, QByteArray::number(static_cast<int>(entry.permissions())));
    if (entry.isDir()) continue;
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    AddField(hash, QByteArray::number(file.size()));
    if (!hash.addData(&file)) return false;
  }
  return true;
}

void AddField(QCryptographicHash& hash, const QByteArray& field) {
  // The length prefix marks where a field ends: "ab", "c" adds 2:ab1:c, while "a", "bc" adds
  // 1:a2:bc.
  hash.addData(QByteArray::number(field.size()) + ':');
  hash.addData(field);
}

void AddProgramStamp(QCryptographicHash& hash, const QString& path) {
  const QFileInfo program(path);
  if (path.isEmpty() || !program.exists()) {
    AddField(hash, "absent");
    return;
  }
  // The canonical path resolves links, so a link and its target give the same stamp.
  AddField(hash, program.canonicalFilePath().toUtf8());
  AddField(hash, QByteArray::number(program.size()));
  AddField(hash, QByteArray::number(program.lastModified().toMSecsSinceEpoch()));
}

} // namespace solvane::e2e
