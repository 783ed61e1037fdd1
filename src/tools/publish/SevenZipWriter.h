#pragma once

#include <QList>
#include <QString>

namespace solvane {

// One item of an archive: the file `source` stored at `innerPath`.
struct ArchiveItem {
  QString innerPath; // "/" between parts
  QString source;
  bool executable = false;
};

// Writes a 7z archive with libarchive (LZMA2 at `level`, 0 to 9) to the file
// `archivePath`, replacing it. The output depends on nothing but the items' paths, bytes and
// execute bits: items are sorted by inner path, every item gets the same
// modification time, owner 0 and mode 0644 (0755 when executable), and no
// other time or owner is stored. Folders are implied by the paths. Throws
// PublishError when a source cannot be read or changes size while it is read.
void WriteSevenZip(QList<ArchiveItem> items, const QString& archivePath, int level = 6);

// The modification time every item carries, 2000-01-01 00:00:00 UTC.
inline constexpr long long kArchiveItemTime = 946684800;

} // namespace solvane
