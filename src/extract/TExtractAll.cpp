/*
 * Takes entries off the front of ToExtract on a worker thread, checks and unpacks each, then moves
 * it to Completed. The first failure ends the run, so the entries left in ToExtract are the failed
 * one and those behind it. List access is under the write lock, while the slow unpacking runs
 * without it.
 */
#include "extract/TExtractAll.h"

#include "extract/ArchiveErrors.h"
#include "extract/ExtractionSlots.h"
#include "extract/SevenZipReader.h"
#include "util/HostLock.h"
#include "util/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {

TExtractAll::TExtractAll(ExtractionHost& host, ExtractionSlots& extractions, QReadWriteLock& lock,
                         FileQueues& queues, QObject* parent)
    : QObject(parent), ToExtract(queues.ToDo), Completed(queues.Completed), host_(host), extractions_(extractions),
      lock_(lock) {}

TExtractAll::~TExtractAll() = default;

void TExtractAll::start() {
  // Execute handles unpack failures itself; this catch takes what is thrown outside that step. The
  // end callback follows either way, so `finished` alone does not mean success.
  thread_.start(
      [this] {
        try {
          Execute();
        } catch (const std::exception& e) {
          host_.Log(QStringLiteral("Extract All stopped: ") + ExceptionMessage(e), LogColor::Red);
        }
      },
      this, [this] { emit finished(); });
}

void TExtractAll::CheckDigest(const TFile& entry, const QString& file) const {
  if (!RequireDigest) return;
  const QString digest = FileSHA256(file);
  if (SameSHA256(digest, entry.SHA256)) return;
  throw ArchiveError(entry.SHA256.isEmpty()
                         ? QStringLiteral("\"%1\" has no signed digest; it is not unpacked.").arg(file)
                         : QStringLiteral("\"%1\" does not match its signed digest (SHA-256 %2, expected %3); it is "
                                          "not unpacked.")
                               .arg(file, digest, entry.SHA256));
}

void TExtractAll::Unpack(const TFile& entry) {
  const QString source = Path + entry.FileName;
  if (entry.FileName.compare(QStringLiteral("brain.wmv.7z"), Qt::CaseInsensitive) == 0) {
    // The animation archive goes through a slot thread, which unpacks and
    // deletes the copy and then starts the animation.
    const QString copy = TargetDir + entry.FileName;
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    if (QFileInfo::exists(copy) && !QFile::remove(copy))
      throw ArchiveError(QStringLiteral("Cannot replace \"%1\".").arg(copy));
    if (!QFile::copy(source, copy)) throw ArchiveError(QStringLiteral("Cannot copy \"%1\" to \"%2\".").arg(source, copy));
    // The copy is what gets unpacked, so the copy is checked.
    try {
      CheckDigest(entry, copy);
    } catch (const ArchiveError&) {
      // A rejected copy must not stay in the target folder; the rethrow lets Execute stop with the
      // entry still queued.
      QFile::remove(copy);
      throw;
    }
    extractions_.Extract(copy);
    return;
  }
  CheckDigest(entry, source);
  SevenZipReader reader;
  reader.SetLimits(host_.LimitsFor(entry.FileName));
  reader.Open(source);
  // The host gets the item list before ExtractAll writes, so an exception here leaves the target
  // untouched.
  host_.ItemsToWrite(reader.ItemPaths());
  reader.ExtractAll(TargetDir);
  reader.Close();
}

void TExtractAll::Execute() {
  qint64 done = 0;
  for (;;) {
    TFile entry;
    {
      // The entry is copied out so the lock can be released before the long unpack.
      HostWriteLock lock(lock_);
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
                LogColor::Red);
      extractions_.ReportArchiveFailed(archive, ExceptionMessage(e));
      return;
    }
    QString handled;
    {
      HostWriteLock lock(lock_);
      // Append and removal share one lock, so a reader holding it never finds the entry in both
      // lists or in neither.
      Completed.append(entry);
      // With sizes 100 and 50, the reported progress is 0, 100, 100, 150.
      done += entry.size;
      ToExtract.removeFirst();
      handled = Completed.last().FileName;
    }
    host_.SetProgress(done, handled);
  }
}

} // namespace solvane
