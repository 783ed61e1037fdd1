#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace solvane::test {

// A small tree with what installer archives hold: compressible text, random
// (incompressible) data, an empty file, an empty folder, nested folders, names
// with accents and a runnable script. Returns the sum of the file sizes.
qint64 MakeSampleTree(const QString& root);

// Compares two trees: the same relative names, the same bytes in every file,
// the same executable bits, empty folders included. Adds a failure per
// difference.
void ExpectSameTree(const QString& expectedRoot, const QString& actualRoot);

// Every name below root, relative, folders ending in "/", sorted.
QStringList TreeListing(const QString& root);

// Full path of an archiver on PATH, or empty.
QString FindTool(const QString& name);

// Runs an archiver in `workDir` under a UTF-8 locale; true when it exits with
// 0, otherwise adds a failure that shows its output.
bool RunTool(const QString& program, const QStringList& arguments, const QString& workDir);

// One item of an archive written with libarchive's own 7z writer, which
// stores names exactly as given, "../" and "/" included.
struct HostileItem {
  QByteArray name;
  mode_t type;            // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFIFO ...
  QByteArray data;        // file contents
  QByteArray linkTarget;  // for AE_IFLNK
  mode_t perm = 0644;
};

// Writes a 7z archive (LZMA2) with the given items, creating its folder;
// adds a failure on error.
void WriteSevenZipWithLibarchive(const QString& path, const std::vector<HostileItem>& items);

// Deterministic pseudo-random bytes.
QByteArray RandomBytes(qsizetype size, quint32 seed);

} // namespace solvane::test
