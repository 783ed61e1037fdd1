#pragma once

#include "extract/ExtractionLimits.h"
#include "util/Worker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace solvane {

// One archive handed over for extraction. Execute, the body of its Worker,
// unpacks ZipFile into Dest and then deletes the archive, also after a
// failure (a damaged download is fetched again, not reused). The fields are
// set before Start and read once the end has arrived.
class TExtract {
public:
  QString ZipFile;     // full path of the archive
  QString Dest;        // folder to unpack into, ending in "/"
  qsizetype Slot = -1;
  // Called on the worker with the archive's items before any is written;
  // what it throws fails the extraction.
  std::function<void(const QStringList&)> BeforeWrite;
  ExtractionLimits Limits;

  // Set by Execute when the extraction failed.
  bool Failed = false;
  QString ErrorMessage;
  QString ErrorClass;

  // Runs Execute on the worker; `ended` runs on the thread of `endsOn` once
  // the worker's thread is joined, and may destroy this extraction. Throws
  // std::system_error when no thread can be made.
  void Start(QObject* endsOn, std::function<void()> ended);
  bool Started() const { return thread_.isRunning() || thread_.isFinished(); }

  void Execute();

private:
  Worker thread_;
};

} // namespace solvane
