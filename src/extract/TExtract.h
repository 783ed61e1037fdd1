#pragma once

#include "extract/ExtractionLimits.h"
#include "util/Worker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace solvane {

class ArrivingBytes;

// One archive handed over for extraction. Execute, the body of its Worker,
// unpacks ZipFile into Dest and then deletes the archive, also after a
// failure (a damaged download is fetched again, not reused). The fields are
// set before Start and read once the end has arrived.
//
// An archive unpacked while it arrives (Arriving set) is unpacked into a
// staging folder of its own (StagingFolder, named by StagingName) while its
// download runs; nothing of it reaches Dest before the verdict on the whole
// archive. Accept (the download is whole and matched its digest or, without
// one, its size) confirms the staged items and moves them into place; an
// unpack that could not finish while the bytes arrived is then done again
// from the archive, as for any other. Reject (a stop, a failed or mismatched
// download, a later attempt) removes the staged items and ends without a
// word: the archive and its part files are its download's.
class TExtract {
public:
  // How long the unpack waits for bytes that do not come before it gives up
  // (the unpack after the download then does the work).
  static constexpr std::chrono::minutes kStallLimit{5};

  QString ZipFile;     // full path of the archive
  QString Dest;        // folder to unpack into, ending in "/"
  qsizetype Slot = -1;
  // Called on the worker with the archive's items before any is written into
  // Dest; what it throws fails the extraction.
  std::function<void(const QStringList&)> BeforeWrite;
  ExtractionLimits Limits;
  // The bytes of an archive still arriving, and the name of its staging
  // folder; null for an archive that is whole.
  std::shared_ptr<ArrivingBytes> Arriving;
  QString StagingName;

  // Set by Execute when the extraction failed.
  bool Failed = false;
  QString ErrorMessage;
  QString ErrorClass;
  // Set by Execute for an archive that arrived while it was unpacked: how it
  // went (unpacked while it arrived, or why that could not be), for the log.
  QString StreamingNote;

  // Runs Execute on the worker; `ended` runs on the thread of `endsOn` once
  // the worker's thread is joined, and may destroy this extraction. Throws
  // std::system_error when no thread can be made.
  void Start(QObject* endsOn, std::function<void()> ended);
  bool Started() const { return thread_.isRunning() || thread_.isFinished(); }

  // Any thread, once: the verdict on an arriving archive.
  void Accept();
  void Reject();
  bool Accepted() const;
  bool Rejected() const;

  void Execute();

private:
  enum class Verdict { None, Accepted, Rejected };
  // Unpacks the arriving bytes into the staging folder and waits for the
  // verdict; true when Execute has nothing left to do.
  bool UnpackWhileArriving();
  Verdict WaitForVerdict();

  mutable std::mutex verdictMutex_;
  std::condition_variable verdictGiven_;
  Verdict verdict_ = Verdict::None;
  std::atomic<bool> rejected_{false};
  Worker thread_;
};

} // namespace solvane
