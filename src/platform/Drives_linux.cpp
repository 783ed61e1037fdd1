/*
 * Builds the list from the home folder, which is added without any test, and then from Qt's
 * mounted volumes, which must pass a state, a type and a duplicate test.
 */
#include "platform/Drives.h"

#include "util/FileUtil.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

namespace solvane {
namespace {

// File systems that hold no user data: kernel views and memory-backed mounts.
bool IsPseudoFileSystem(const QByteArray& type) {
  static const QSet<QByteArray> pseudo = {"proc",    "sysfs",    "devtmpfs", "devpts",  "tmpfs",   "cgroup",
                                          "cgroup2", "securityfs", "debugfs", "tracefs", "pstore", "bpf",
                                          "mqueue",  "hugetlbfs", "autofs",  "fusectl", "configfs", "ramfs",
                                          "squashfs", "overlay",  "nsfs",    "binfmt_misc", "efivarfs"};
  return pseudo.contains(type);
}

} // namespace

QStringList GetDrives() {
  QStringList drives{WithSlash(QDir::homePath())};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady() || volume.isReadOnly()) continue;
    if (IsPseudoFileSystem(volume.fileSystemType())) continue;
    const QString root = WithSlash(volume.rootPath());
    // Both sides end in a slash, so a home folder that is itself a mount point, or a root mounted
    // twice, is listed once and keeps its first place.
    if (!drives.contains(root)) drives << root;
  }
  return drives;
}

} // namespace solvane
