#include "extract/TExtract.h"

#include "extract/ArrivingArchive.h"
#include "extract/SevenZipReader.h"
#include "extract/StagingFolder.h"
#include "util/AppError.h"

#include <QFile>

namespace solvane {

void TExtract::Start(QObject* endsOn, std::function<void()> ended) {
  thread_.start([this] { Execute(); }, endsOn, std::move(ended));
}

void TExtract::Accept() {
  {
    std::lock_guard lock(verdictMutex_);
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

bool TExtract::UnpackWhileArriving() {
  StagingFolder staging(Dest, StagingName);
  QStringList items;
  bool staged = false;
  try {
    staging.Discard();
    BlockingArchiveSource source(*Arriving, rejected_, kStallLimit);
    Arriving->SetListener([&source] { source.Notify(); });
    try {
      SevenZipReader reader;
      reader.SetLimits(Limits);
      reader.Open(source);
      items = reader.ItemPaths();
      reader.ExtractAll(staging.Path());
      reader.Close();
      staged = true;
    } catch (...) {
      Arriving->SetListener(nullptr);
      throw;
    }
    Arriving->SetListener(nullptr);
  } catch (const std::exception& e) {
    StreamingNote = QStringLiteral("could not be unpacked while it arrived (%1)").arg(ExceptionMessage(e));
  }
  const Verdict verdict = WaitForVerdict();
  try {
    if (verdict == Verdict::Rejected || !staged) {
      staging.Discard();
      return verdict == Verdict::Rejected;
    }
    if (BeforeWrite) BeforeWrite(items);
    staging.Confirm();
    staging.MoveIntoPlace();
    StreamingNote = QStringLiteral("unpacked while it arrived");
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
  QFile::remove(ZipFile);
}

} // namespace solvane
