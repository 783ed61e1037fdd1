#pragma once

#include "extract/ExtractionHost.h"
#include "util/TFile.h"
#include "util/Worker.h"

#include <QObject>
#include <QReadWriteLock>
#include <QString>

namespace solvane {

class ExtractionSlots;

// The offline worker: unpacks the archives found on the installation media
// into the target folder, one after another, reporting progress. The body
// runs on its own Worker; `finished` is emitted on the thread this object
// lives in (the window's) once the body has ended and its thread is joined,
// so a handler may read the lists.
//
// ToExtract and Completed are the installer's lists (`queues`: ToDo and
// Completed, kept beyond the worker's life); they change only under `lock`
// held for writing (the window's Lock), so the state-file writer may read
// them while the worker runs.
class TExtractAll : public QObject {
  Q_OBJECT

public:
  TExtractAll(ExtractionHost& host, ExtractionSlots& extractions, QReadWriteLock& lock, FileQueues& queues,
              QObject* parent = nullptr);
  // Waits for the body when it still runs.
  ~TExtractAll() override;

  QString Path;       // source folder (the installer's), ending in "/"
  QString TargetDir;  // ending in "/"
  TFiles& ToExtract;  // archives still to unpack, names relative to Path
  TFiles& Completed;  // archives handled, in order
  // Set before start: every archive must match its entry's SHA-256 (signed
  // channel) before it is unpacked; one that does not fails like an archive
  // that cannot be unpacked.
  bool RequireDigest = false;

  // Starts the body (not again while it runs); throws std::system_error
  // when no thread can be made.
  void start();
  // Blocks until the body has ended.
  void wait() { thread_.wait(); }
  bool isRunning() const { return thread_.isRunning(); }

signals:
  void finished();

protected:
  void Execute();

private:
  void Unpack(const TFile& entry);
  // Throws ArchiveError when RequireDigest is set and `file` does not match.
  void CheckDigest(const TFile& entry, const QString& file) const;

  ExtractionHost& host_;
  ExtractionSlots& extractions_;
  QReadWriteLock& lock_;
  Worker thread_;  // last: joined before the rest goes
};

} // namespace solvane
