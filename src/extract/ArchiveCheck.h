#pragma once

#include <QString>

namespace solvane {

// Reads every item of the 7z archive at `path` to its end without writing
// anything, so that libarchive checks each stream's CRC. True when the archive
// opens and every item reads back whole.
bool SevenZipArchiveIntact(const QString& path);

} // namespace solvane
