#pragma once

#include <QByteArray>
#include <QList>

namespace solvane {

// What one archive may do to the folder it is unpacked into, beyond staying
// inside it.
struct ExtractionLimits {
  // Inner paths ("/"-separated, relative to the folder) of the installer's
  // own files (its state file, log, report): no item may be written at one,
  // nor below one (which would replace the file by a folder).
  QList<QByteArray> reserved;
  // Bytes the archive may unpack to, all its files together, as declared in
  // it and as written; -1: no bound.
  qint64 maxUnpacked = -1;
};

} // namespace solvane
