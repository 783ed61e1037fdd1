#pragma once

#include <QString>

#include <thread>

namespace solvane {

// One archive handed over for extraction. Execute, the thread body, unpacks
// ZipFile into Dest and then deletes the archive, also after a failure (a
// damaged download is fetched again, not reused). The fields are set before
// the thread starts and read after it was joined.
class TExtract {
public:
  QString ZipFile;     // full path of the archive
  QString Dest;        // folder to unpack into, ending in "/"
  qsizetype Slot = -1;

  // Set by Execute when the extraction failed.
  bool Failed = false;
  QString ErrorMessage;
  QString ErrorClass;

  std::thread Thread;

  void Execute();
};

} // namespace solvane
