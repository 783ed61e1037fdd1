#include "extract/StagingFolder.h"

#include "extract/ArchiveErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace solvane {

namespace {

const QString kConfirmedName = QStringLiteral(".confirmed");

QString StagingRoot(const QString& target) { return QDir(target).filePath(QStringLiteral(".solvane-staging")); }

// The staging root is shared by every attempt below the target, and the
// attempt that leaves it empty removes it. Making a folder in it takes two
// steps (the root, then the folder), and a removal between them would leave
// the folder without a parent; so the removal and the making both hold this.
std::mutex& StagingRootMutex() {
  static std::mutex mutex;
  return mutex;
}

void RemoveRootIfEmpty(const QString& target) {
  std::lock_guard lock(StagingRootMutex());
  QDir().rmdir(StagingRoot(target));  // only when no other archive is staged
}

void MakeFolderLike(const QString& staged, const QString& place) {
  if (QFileInfo(place).isDir()) return;
  if (!QDir().mkpath(place)) throw ArchiveError(QStringLiteral("Cannot create the folder \"%1\".").arg(place));
  struct stat st {};
  if (::stat(QFile::encodeName(staged).constData(), &st) == 0)
    ::chmod(QFile::encodeName(place).constData(), st.st_mode & 0777);
}

} // namespace

StagingFolder::StagingFolder(const QString& target, const QString& archiveName)
    : target_(target), path_(QDir(StagingRoot(target)).filePath(archiveName)) {}

bool StagingFolder::Exists() const { return QFileInfo(path_).isDir(); }

void StagingFolder::Create() {
  std::lock_guard lock(StagingRootMutex());
  if (!QDir().mkpath(path_)) throw ArchiveError(QStringLiteral("Cannot create the folder \"%1\".").arg(path_));
}

bool StagingFolder::Confirmed() const { return QFileInfo::exists(QDir(path_).filePath(kConfirmedName)); }

void StagingFolder::Confirm() {
  const QString marker = QDir(path_).filePath(kConfirmedName);
  const QString fresh = marker + QStringLiteral(".new");
  QFile f(fresh);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.flush())
    throw ArchiveError(QStringLiteral("Cannot write \"%1\".").arg(fresh));
  f.close();
  if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(marker).constData()) != 0)
    throw ArchiveError(QStringLiteral("Cannot write \"%1\".").arg(marker));
}

void StagingFolder::MoveIntoPlace() {
  if (!Confirmed()) throw ArchiveError(QStringLiteral("The staged files of \"%1\" are not confirmed.").arg(path_));
  const QDir staging(path_);
  // Folders first (parents before children), then every other item by one
  // rename; what a kill left in place is already gone from the staging folder.
  QDirIterator folders(path_, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
  while (folders.hasNext()) {
    const QString staged = folders.next();
    MakeFolderLike(staged, QDir(target_).filePath(staging.relativeFilePath(staged)));
  }
  QDirIterator items(path_, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
  while (items.hasNext()) {
    const QString staged = items.next();
    const QString inner = staging.relativeFilePath(staged);
    if (inner == kConfirmedName) continue;
    const QString place = QDir(target_).filePath(inner);
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(place).constData()) != 0)
      throw ArchiveError(QStringLiteral("Cannot move \"%1\" into place: %2").arg(inner, QString::fromLocal8Bit(strerror(errno))));
  }
  Discard();
}

QString StagingFolder::NameFor(const QString& archiveInTarget, qsizetype attempt) {
  return QString::fromLatin1(archiveInTarget.toUtf8().toPercentEncoding()) + u'.' + QString::number(attempt);
}

QStringList StagingFolder::Recover(const QString& target) {
  QStringList done;
  const QString root = StagingRoot(target);
  for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    StagingFolder staged(target, name);
    if (staged.Confirmed()) {
      staged.MoveIntoPlace();
      done << QStringLiteral("Staged files of %1 moved into place.").arg(name);
    } else {
      staged.Discard();
      done << QStringLiteral("Unconfirmed staged files of %1 removed.").arg(name);
    }
  }
  RemoveRootIfEmpty(target);
  return done;
}

void StagingFolder::Discard() {
  if (Exists() && !QDir(path_).removeRecursively())
    throw ArchiveError(QStringLiteral("Cannot remove the staging folder \"%1\".").arg(path_));
  RemoveRootIfEmpty(target_);
}

} // namespace solvane
