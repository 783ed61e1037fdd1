#include "extract/ExtractionSlots.h"

#include "extract/StagingFolder.h"
#include "extract/TExtract.h"
#include "util/WindowThread.h"
#include "util/AppError.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace solvane {

namespace {

QString FailureLine(const QString& archive, const QString& message, const QString& className) {
  return QStringLiteral("Extract: ") + archive + QStringLiteral(" - ") + message + QStringLiteral("<BR>") + className +
         QStringLiteral("<BR>");
}

} // namespace

ExtractionSlots::ExtractionSlots(ExtractionHost& host, QObject* parent) : QObject(parent), host_(host) {}

ExtractionSlots::~ExtractionSlots() {
  RejectArriving();
  QList<TExtract*> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(ThExtracts);
  }
  // Each waits for its worker; their ends not handed over die with them.
  qDeleteAll(left);
}

void ExtractionSlots::StartThread(TExtract& extraction, std::function<void()> ended) {
  extraction.Start(this, std::move(ended));
}

void ExtractionSlots::Extract(const QString& FileName) {
  {
    std::lock_guard lock(mutex_);
    for (TExtract* extraction : std::as_const(ThExtracts))
      if (extraction && extraction->Arriving && extraction->ZipFile == FileName && !extraction->Rejected() &&
          !extraction->Accepted()) {
        extraction->Accept();
        return;
      }
  }
  StartExtraction(FileName, nullptr);
}

void ExtractionSlots::ExtractArriving(const QString& FileName, std::shared_ptr<ArrivingBytes> bytes) {
  {
    std::lock_guard lock(mutex_);
    for (TExtract* extraction : std::as_const(ThExtracts))
      if (extraction && extraction->Arriving && extraction->ZipFile == FileName) extraction->Reject();
  }
  StartExtraction(FileName, std::move(bytes));
}

void ExtractionSlots::RejectArriving() {
  std::lock_guard lock(mutex_);
  for (TExtract* extraction : std::as_const(ThExtracts))
    if (extraction && extraction->Arriving) extraction->Reject();
}

void ExtractionSlots::StartExtraction(const QString& FileName, std::shared_ptr<ArrivingBytes> bytes) {
  qsizetype slot = -1;
  try {
    {
      std::lock_guard lock(mutex_);
      slot = ThExtracts.size();
      ThExtracts.append(nullptr);
    }
    auto owned = std::make_unique<TExtract>();
    TExtract* extraction = owned.get();
    extraction->ZipFile = FileName;
    extraction->Dest = host_.TargetDir();
    extraction->BeforeWrite = [this](const QStringList& items) { host_.ItemsToWrite(items); };
    extraction->Slot = slot;
    const QString& target = extraction->Dest;
    const QString inTarget = FileName.startsWith(target) ? FileName.mid(target.size()) : FileName;
    extraction->Limits = host_.LimitsFor(inTarget);
    if (bytes) {
      extraction->Arriving = std::move(bytes);
      extraction->StagingName = StagingFolder::NameFor(inTarget, slot);
    }
    bool started = false;
    {
      // Held until the start is known: NilOnTerminate takes it before it
      // deletes the extraction.
      std::lock_guard lock(mutex_);
      ThExtracts[slot] = owned.release();
      try {
        StartThread(*extraction, [this, extraction] { NilOnTerminate(extraction); });
      } catch (const std::exception& e) {
        extraction->Failed = true;
        extraction->ErrorMessage = ExceptionMessage(e);
        extraction->ErrorClass = ExceptionClassName(e);
      }
      started = extraction->Started();
    }
    if (!started) {
      // No completion will come: deliver one, so that the slot is emptied on
      // the window's thread and the archive reported before any wait ends.
      if (!extraction->Failed) {
        extraction->Failed = true;
        extraction->ErrorMessage = QStringLiteral("The extraction thread could not be started.");
        extraction->ErrorClass = QStringLiteral("solvane::AppError");
      }
      PostToWindowThread(this, [this, extraction] { NilOnTerminate(extraction); });
    }
  } catch (const std::exception& e) {
    // Only allocation fails before the slot holds its extraction.
    host_.Log(FailureLine(FileName, ExceptionMessage(e), ExceptionClassName(e)), LogColor::Red);
    ReportArchiveFailed(FileName, ExceptionMessage(e));
    if (slot >= 0) EmptySlot(slot);
  }
}

void ExtractionSlots::NilOnTerminate(TExtract* Sender) {
  Q_ASSERT(QThread::currentThread() == thread());
  { std::lock_guard started(mutex_); }
  std::unique_ptr<TExtract> ended(Sender);
  const QString rel = ended->ZipFile.startsWith(ended->Dest) ? ended->ZipFile.mid(ended->Dest.size()) : ended->ZipFile;
  if (ended->Arriving && ended->Rejected()) {
    // An attempt whose download did not end in this archive: what it staged
    // is gone, the download goes on as for any other archive.
    host_.Log(QStringLiteral("The unpacking of ") + rel + QStringLiteral(" while it arrived was set aside."), LogColor::Black);
    EmptySlot(ended->Slot);
    return;
  }
  if (!ended->StreamingNote.isEmpty()) host_.Log(QStringLiteral("Archive ") + rel + u' ' + ended->StreamingNote + u'.', LogColor::Black);
  if (ended->Failed) {
    host_.Log(FailureLine(ended->ZipFile, ended->ErrorMessage, ended->ErrorClass), LogColor::Red);
    host_.ArchiveFailed(ended->ZipFile, ended->ErrorMessage);
  } else {
    host_.Log(QStringLiteral("Extracted with success:") + rel, LogColor::Black);
  }
  EmptySlot(ended->Slot);
  // The animation plays only when its video has just been unpacked.
  if (!ended->Failed && rel.compare(QStringLiteral("brain.wmv.7z"), Qt::CaseInsensitive) == 0) host_.StartBrainAnimation();
}

void ExtractionSlots::ReportArchiveFailed(const QString& archive, const QString& message) {
  PostToWindowThread(this, [this, archive, message] { host_.ArchiveFailed(archive, message); });
}

void ExtractionSlots::EmptySlot(qsizetype slot) {
  {
    std::lock_guard lock(mutex_);
    if (slot >= 0 && slot < ThExtracts.size()) ThExtracts[slot] = nullptr;
  }
  emit SlotEmptied();
}

void ExtractionSlots::WaitForExtractions() {
  Q_ASSERT(QThread::currentThread() == thread());
  host_.SetProgressText(host_.Phrase(QStringLiteral("INSTALL_WAITEXTRACTS")));
  // Whatever download an attempt at unpacking while arriving waited for has
  // ended by now: one not accepted never will be.
  RejectArriving();
  while (!AllSlotsEmpty()) {
    // Runs the window's events until a slot is emptied, or a second passed.
    QEventLoop loop;
    connect(this, &ExtractionSlots::SlotEmptied, &loop, &QEventLoop::quit);
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    if (AllSlotsEmpty()) break;
    loop.exec();
  }
}

QStringList ExtractionSlots::RunningArchives() const {
  std::lock_guard lock(mutex_);
  QStringList archives;
  for (const TExtract* extraction : ThExtracts)
    if (extraction) archives << extraction->ZipFile;
  return archives;
}

qsizetype ExtractionSlots::SlotCount() const {
  std::lock_guard lock(mutex_);
  return ThExtracts.size();
}

bool ExtractionSlots::SlotEmpty(qsizetype slot) const {
  std::lock_guard lock(mutex_);
  return ThExtracts.value(slot) == nullptr;
}

bool ExtractionSlots::AllSlotsEmpty() const {
  std::lock_guard lock(mutex_);
  for (const TExtract* extraction : ThExtracts)
    if (extraction) return false;
  return true;
}

} // namespace solvane
