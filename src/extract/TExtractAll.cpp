#include "extract/TExtractAll.h"

#include "extract/ArchiveErrors.h"
#include "extract/ExtractionSlots.h"
#include "extract/SevenZipReader.h"
#include "extract/WindowThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWriteLocker>

namespace solvane {

TExtractAll::TExtractAll(ExtractionHost& host, ExtractionSlots& extractions, QReadWriteLock& lock, QObject* parent)
    : QObject(parent), host_(host), extractions_(extractions), lock_(lock) {}

TExtractAll::~TExtractAll() { wait(); }

void TExtractAll::start() {
  if (thread_.joinable()) return;
  running_ = true;
  try {
    thread_ = std::thread([this] {
      try {
        Execute();
      } catch (const std::exception& e) {
        host_.Log(QStringLiteral("Extract All stopped: ") + ExceptionMessage(e), QStringLiteral("Red"));
      }
      running_ = false;
      PostToWindowThread(this, [this] {
        wait();
        emit finished();
      });
    });
  } catch (...) {
    running_ = false;
    throw;
  }
}

void TExtractAll::wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TExtractAll::Unpack(const TFile& entry) {
  const QString source = Path + entry.FileName;
  if (entry.FileName.compare(QStringLiteral("brain.wmv.7z"), Qt::CaseInsensitive) == 0) {
    // The animation archive goes through a slot thread, which unpacks and
    // deletes the copy and then starts the animation.
    const QString copy = TargetDir + entry.FileName;
    QDir().mkpath(QFileInfo(copy).absolutePath());
    if (QFileInfo::exists(copy) && !QFile::remove(copy))
      throw ArchiveError(QStringLiteral("Cannot replace \"%1\".").arg(copy));
    if (!QFile::copy(source, copy)) throw ArchiveError(QStringLiteral("Cannot copy \"%1\" to \"%2\".").arg(source, copy));
    extractions_.Extract(copy);
    return;
  }
  SevenZipReader reader;
  reader.Open(source);
  reader.ExtractAll(TargetDir);
  reader.Close();
}

void TExtractAll::Execute() {
  qint64 done = 0;
  for (;;) {
    TFile entry;
    {
      QWriteLocker lock(&lock_);
      if (ToExtract.isEmpty()) return;
      entry = ToExtract.first();
    }
    host_.SetProgress(done, entry.FileName);
    try {
      Unpack(entry);
    } catch (const std::exception& e) {
      // The worker ends at the archive it cannot unpack; the entry stays in
      // ToExtract, so the state file still lists it.
      const QString archive = Path + entry.FileName;
      host_.Log(QStringLiteral("Extract: ") + archive + QStringLiteral(" - ") + ExceptionMessage(e) + QStringLiteral("<BR>") +
                    ExceptionClassName(e) + QStringLiteral("<BR>"),
                QStringLiteral("Red"));
      extractions_.ReportArchiveFailed(archive, ExceptionMessage(e));
      return;
    }
    QString handled;
    {
      QWriteLocker lock(&lock_);
      Completed.append(entry);
      done += entry.size;
      ToExtract.removeFirst();
      handled = Completed.last().FileName;
    }
    host_.SetProgress(done, handled);
  }
}

} // namespace solvane
