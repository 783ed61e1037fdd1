/*
 * Runs one extraction on a thread of its own. An archive still arriving is unpacked into a staging
 * folder while other threads may give the verdict through Accept or Reject, and its items reach
 * the target only once accepted. If that unpacking fails but the archive is accepted, Execute
 * unpacks ZipFile straight into Dest instead. The verdict is guarded by verdictMutex_, and errors
 * end up in Failed, ErrorMessage and ErrorClass.
 */
#include "extract/TExtract.h"

#include "extract/ArrivingArchive.h"
#include "extract/SevenZipReader.h"
#include "extract/StagingFolder.h"
#include "util/AppError.h"

#include <QFile>

#include <chrono>

namespace solvane {

void TExtract::Start(QObject* endsOn, std::function<void()> ended) {
  thread_.start([this] { Execute(); }, endsOn, std::move(ended));
}

void TExtract::Accept() {
  {
    std::lock_guard lock(verdictMutex_);
    // The first verdict stands: a Reject after an Accept changes nothing, and the reverse holds
    // too.
    if (verdict_ != Verdict::None) return;
    verdict_ = Verdict::Accepted;
  }
  verdictGiven_.notify_all();
}

void TExtract::Reject() {
  {
    std::lock_guard lock(verdictMutex_);
    if (verdict_ != Verdict::None) return;
    verdict_ = Verdict::Rejected;
    rejected_ = true;
  }
  verdictGiven_.notify_all();
}

bool TExtract::Accepted() const {
  std::lock_guard lock(verdictMutex_);
  return verdict_ == Verdict::Accepted;
}

bool TExtract::Rejected() const {
  std::lock_guard lock(verdictMutex_);
  return verdict_ == Verdict::Rejected;
}

TExtract::Verdict TExtract::WaitForVerdict() {
  std::unique_lock lock(verdictMutex_);
  // Every owner gives one: the slots reject what is left before they wait
  // for their extractions or go.
  verdictGiven_.wait(lock, [this] { return verdict_ != Verdict::None; });
  return verdict_;
}

// Returns true when the extraction is over, whether moved, failed or rejected, and false when
// Execute has to unpack ZipFile itself.
bool TExtract::UnpackWhileArriving() {
  StagingFolder staging(Dest, StagingName);
  QStringList items;
  bool staged = false;
  qint64 waitedMs = 0, decodedMs = 0;
  const auto began = std::chrono::steady_clock::now();
  try {
    staging.Discard();
    staging.Create();
    BlockingArchiveSource source(*Arriving, rejected_, kStallLimit);
    // Its destructor records the waiting time even when unpacking throws. Being declared after the
    // source, it is destroyed first and can still read it.
    struct Waited {
      qint64& into;
      const BlockingArchiveSource& source;
      ~Waited() { into = source.WaitedMs(); }
    } waited{waitedMs, source};
    Arriving->SetListener([&source] { source.Notify(); });
    try {
      SevenZipReader reader;
      reader.SetLimits(Limits);
      reader.Open(source);
      items = reader.ItemPaths();
      reader.ExtractAll(staging.Path());
      reader.Close();
      staged = true;
      decodedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    } catch (...) {
      // The listener refers to the local source, so it has to be removed on both ways out before
      // the source is destroyed.
      Arriving->SetListener(nullptr);
      throw;
    }
    Arriving->SetListener(nullptr);
  } catch (const std::exception& e) {
    StreamingNote = QStringLiteral("could not be unpacked while it arrived (%1)").arg(ExceptionMessage(e));
  }
  // Waited for even after a failure, because Execute may only fall back to ZipFile once the
  // archive has been accepted.
  const Verdict verdict = WaitForVerdict();
  try {
    if (verdict == Verdict::Rejected || !staged) {
      staging.Discard();
      return verdict == Verdict::Rejected;
    }
    // Runs before Confirm, so if it throws the staged items are still unconfirmed and get
    // discarded below.
    if (BeforeWrite) BeforeWrite(items);
    staging.Confirm();
    staging.MoveIntoPlace();
    StreamingNote = QStringLiteral("unpacked while it arrived (in %1 s, of which %2 s waiting for bytes)")
                        .arg(double(decodedMs) / 1000.0, 0, 'f', 1)
                        .arg(double(waitedMs) / 1000.0, 0, 'f', 1);
  } catch (const std::exception& e) {
    Failed = true;
    ErrorMessage = ExceptionMessage(e);
    ErrorClass = ExceptionClassName(e);
    // Items not confirmed never go into place; confirmed ones are moved by
    // the next run's recovery.
    try {
      if (!staging.Confirmed()) staging.Discard();
    } catch (const std::exception&) {
    }
  }
  QFile::remove(ZipFile);
  return true;
}

void TExtract::Execute() {
  // Without Arriving, or when that attempt returns false, the archive is unpacked from ZipFile
  // directly into Dest.
  if (Arriving && UnpackWhileArriving()) return;
  try {
    SevenZipReader reader;
    reader.SetLimits(Limits);
    reader.Open(ZipFile);
    if (BeforeWrite) BeforeWrite(reader.ItemPaths());
    reader.ExtractAll(Dest);
    reader.Close();
  } catch (const std::exception& e) {
    Failed = true;
    ErrorMessage = ExceptionMessage(e);
    ErrorClass = ExceptionClassName(e);
  } catch (...) {
    Failed = true;
    ErrorMessage = QStringLiteral("unknown error");
    ErrorClass = QStringLiteral("unknown");
  }
  // The archive is deleted after a failure too, so another try needs a new copy.
  QFile::remove(ZipFile);
}

} // namespace solvane
