#pragma once

#include "extract/ExtractionHost.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace solvane {

class ArrivingBytes;
class TExtract;

// The extraction slots of the installer window: one slot per archive handed
// over, each holding its TExtract while the extraction runs and emptied when
// it ends. Slots are never reused and the list never shrinks. The window owns
// one and forwards Extract and WaitForExtractions to it.
//
// Threads: Extract may be called from any thread (download workers, the
// offline worker); the slot list is guarded by a mutex. Each extraction runs
// on a Worker of its own, whose end reaches the window's thread, the thread
// this object lives in, after its thread is joined: there NilOnTerminate
// logs, calls the host and empties the slot. The host's window-thread members
// are only called there.
class ExtractionSlots : public QObject {
  Q_OBJECT

public:
  explicit ExtractionSlots(ExtractionHost& host, QObject* parent = nullptr);
  // Rejects the attempts not accepted and waits for the extractions still
  // running; they are bounded work then.
  ~ExtractionSlots() override;

  // Starts the extraction of the archive FileName (full path) into the host's
  // target folder on a new thread, in a new slot. An archive that has been
  // unpacked while it arrived (ExtractArriving) is not unpacked again: its
  // extraction is accepted, and moves what it staged into place.
  void Extract(const QString& FileName);

  // Any thread: starts unpacking the archive FileName while its bytes
  // arrive, in a new slot (see TExtract). An earlier attempt at the same
  // archive that was never accepted is rejected. The download accepts the
  // attempt through Extract once the archive is whole and matched.
  void ExtractArriving(const QString& FileName, std::shared_ptr<ArrivingBytes> bytes);
  // Any thread: rejects every attempt that was not accepted; its staged
  // items are removed and its slot empties.
  void RejectArriving();

  // Window's thread: returns when every slot is empty, processing events
  // meanwhile so that completions arrive and the window stays responsive.
  void WaitForExtractions();

  // Any thread: hands a failed archive to the host on the window's thread.
  void ReportArchiveFailed(const QString& archive, const QString& message);

  // Any thread: the archives (full paths) whose extraction has not ended.
  QStringList RunningArchives() const;

  qsizetype SlotCount() const;
  bool SlotEmpty(qsizetype slot) const;
  bool AllSlotsEmpty() const;

signals:
  void SlotEmptied();

protected:
  // Starts `extraction` on its worker, with `ended` to run here once it is
  // through; throws std::system_error when the system cannot make a thread.
  virtual void StartThread(TExtract& extraction, std::function<void()> ended);

private:
  void StartExtraction(const QString& FileName, std::shared_ptr<ArrivingBytes> bytes);
  void NilOnTerminate(TExtract* Sender);
  void EmptySlot(qsizetype slot);

  ExtractionHost& host_;
  mutable std::mutex mutex_;
  QList<TExtract*> ThExtracts;
};

} // namespace solvane
