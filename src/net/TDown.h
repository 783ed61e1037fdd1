#pragma once

#include "net/MirrorHealth.h"
#include "net/ProxySettings.h"
#include "net/TDownHost.h"
#include "net/TMHttpGetResume.h"
#include "util/TFile.h"
#include "util/Worker.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

// A worker thread that downloads its list of files with TMHttpGetResume
// components, FilesInFlight of them at a time (one after the other when 1),
// hands every finished ".7z" archive to extraction and saves the install
// state after every file. With RequireDigest a fetched
// file is checked against its SHA-256 before anything else sees it. A file
// that did not finish (or did not match) goes
// to the end of the list; after MVezesAutoReconectar failed transfers it goes
// to Failed instead, so the worker never cycles for ever.
//
// The lists are the installer's (`queues`, kept beyond the worker's life)
// and are guarded by the host's Lock: the worker reads them under the read
// lock, and changes them or sets a transfer's address from their entries
// under the write lock; others read
// them under the lock (through HostReadLock, see util/HostLock.h). The window owns
// the worker; finished() is its termination handler's signal, emitted on the
// window's thread once the body has ended and its thread is joined.
class TDown : public QObject {
  Q_OBJECT

public:
  TDown(TDownHost& host, FileQueues& queues, QObject* parent = nullptr);
  // Stops the worker and waits for it.
  ~TDown() override;

  TFiles& ToDownload;  // still to fetch, in order; the first ones not yet done are in transfer
  TFiles& Completed;   // fetched in this run, in order of completion
  TFiles& Failed;      // gave up on in this run; a later run tries them again

  std::atomic<double> TaxaTransferencia{0};  // KB/s of the files in transfer
  std::atomic<qint64> inProgress{0};         // bytes of the files in transfer so far
  // Seconds left of the current file's wait to reconnect; -1 while it is not
  // waiting (new bytes or any other status end a wait).
  std::atomic<int> ReconnectWait{-1};
  QString URLInstall;  // server base address; set before start
  QString TargetDir;   // target folder ending in "/"; set before start
  // Set before start: every fetched file must match its entry's SHA-256
  // (signed channel). A file that does not, or an entry without a digest,
  // is deleted before it is unpacked or kept and counts as a failed transfer.
  bool RequireDigest = false;
  // Set before start: URLInstall's folder on further servers (each ending in
  // "/"), tried in order before URLInstall itself. A file that fails on one
  // is fetched from the next, and counts as a failed transfer only when
  // URLInstall failed too; only URLInstall keeps the full waits for a server
  // that went away. Empty: URLInstall alone, with nothing more logged.
  QStringList MirrorURLs;
  // The mirrors' record, shared by the workers of a run: a mirror that
  // failed repeatedly is no longer tried. Set before start; null: each
  // worker keeps its own.
  std::shared_ptr<MirrorHealth> Health;
  std::atomic<bool> Stopped{false};
  // Set before start: whether a fetched ".7z" archive reads back whole (its
  // checksums). Asked, where the entry names no digest, of an archive found
  // whole on disk and of one resumed from part files that had no record;
  // unset: the first is taken by its size, the second never resumed.
  std::function<bool(const QString& archive)> ArchiveCheck;
  // Set before start: files fetched at the same time, each with its own
  // component (one connection each unless Http->multDownload). Small files
  // in flight together keep a link's round trips busy. The components
  // beyond the first take Http's settings when the run starts.
  int FilesInFlight = 1;
  // Set before start: ".7z" archives of at least this size are offered to
  // the host to unpack while they arrive (TDownHost::ArrivalFor); 0: none.
  qint64 StreamFrom = kStreamedArchiveSize;
  static constexpr int kMaxFilesInFlight = 6;

  // The component, created with the worker so that the window may set
  // Http->multDownload at any time; it counts from the next file on.
  const std::unique_ptr<TMHttpGetResume> Http;

  // From the next file on, each file goes out over several connections
  // (Http->multDownload); FetchesInParts tells whether it was asked. Any thread.
  void FetchInParts() { Http->multDownload = true; }
  bool FetchesInParts() const { return Http->multDownload; }

  // Asks the worker to stop: the running transfer winds down, its entry stays
  // at the head of ToDownload and its part files stay for a later resume.
  void Stop();

  // The last error the file at `address` met in this run: a WinInet status
  // text, an exception's message or a digest that did not match; empty when
  // it met none. Any thread.
  QString LastError(const QString& address) const;

  // The server (one of MirrorURLs, or URLInstall) whose bytes this run took,
  // by FileName. Any thread.
  QHash<QString, QString> Sources() const;

  // Why the worker stopped because a local file could not be written (a full
  // or failing drive); empty while none failed. The entry stays at the head of
  // ToDownload and its part files stay. Any thread.
  QString WriteFailure() const;

  // The proxy read at the start of run(), for the record.
  ProxySettings Proxy() const;

  // Starts the body on the worker's thread (not again while it runs).
  void start();
  bool isRunning() const { return thread_.isRunning(); }
  bool isFinished() const { return thread_.isFinished(); }
  // Blocks until the body has ended; the second for at most `timeout`,
  // telling whether it has.
  void wait() { thread_.wait(); }
  bool wait(std::chrono::milliseconds timeout) { return thread_.wait(timeout); }

signals:
  void finished();

private:
  // One file in transfer: its component, its entry and how it ended.
  struct Lane;

  void run();
  void RunInTurn();
  void RunInFlight();
  // Fetches `entry` on `lane` from the servers in turn; true when it arrived
  // whole (and matching its digest).
  // Records and logs the component's write failure, if it had one (the
  // first of the worker's): true then, and the worker stops.
  bool NoteWriteFailure(const TFile& entry, const TMHttpGetResume& http);
  bool FetchEntry(Lane& lane, const TFile& entry, int reconnectTicks);
  // The next entry of ToDownload not in flight and not complete on disk
  // (those are recorded on the way); false when there is none.
  bool NextEntry(TFile& entry);
  Lane& LaneOf(const TMHttpGetResume& http);
  // Sums the lanes' progress into inProgress and TaxaTransferencia.
  void SumProgress();

  // How many connectivity probes, and what wait between the attempts of a
  // part (200 ms ticks), a mirror gets before the next server is tried.
  static constexpr int kMirrorConnectivityTries = 3;
  static constexpr int kMirrorReconnectTicks = 5;

  // Fetches `head` on `lane` from each usable server in turn until one gives
  // it whole and, with RequireDigest, matching its digest. `reconnectTicks`:
  // the wait between a part's attempts on URLInstall.
  bool FetchFromServers(Lane& lane, const TFile& head, int reconnectTicks);
  // Moves `entry` (its first place in ToDownload) to Completed, to the end
  // of the list or to Failed. `verified`: the file's digest was already
  // checked. `http`: the component that fetched it.
  void FileFinished(const TFile& entry, bool concluded, const QString& localFile, TMHttpGetResume& http,
                    bool verified = false);
  // Whether the entry's file is already whole at localFile (its size, and its
  // digest where known, else an archive's own checksums, match), as after a run stopped between joining a file
  // and recording it; it is then taken as fetched.
  bool CompleteOnDisk(const TFile& entry, const QString& localFile);
  // Whether a file joined from part files without a record is `entry`'s:
  // its digest decides, else its archive checksums.
  bool AdoptedFileHolds(const TFile& entry, const QString& localFile);
  // With RequireDigest: whether the fetched file matches `entry`'s digest;
  // a file that does not is deleted with its part files.
  bool DigestHolds(TMHttpGetResume& http, const TFile& entry, const QString& localFile);
  void HttpProgress(TMHttpGetResume& Sender, qint64 Progress, qint64 Total);
  void HttpStatus(TMHttpGetResume& Sender, const DownloadStatus& sMsg);
  void HttpConcluded(TMHttpGetResume& Sender);

  TDownHost& host_;
  QHash<QString, int> failedTransfers_;  // per FileName; the worker's thread only
  void NoteError(const QString& address, const QString& text);
  // Without a signed digest, what a mirror sent must at least be what the
  // lists describe: their size, and an archive that unpacks. Bytes that are
  // not are deleted and counted back; false then.
  bool MirrorBytesHold(TMHttpGetResume& http, const TFile& entry, const QString& localFile);
  // Deletes a fetched file the worker does not take and takes back its bytes.
  void Discard(TMHttpGetResume& http, const QString& localFile);

  // Lane 0 fetches with Http; made when run() begins and kept to the end.
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::mutex lanesMutex_;  // guards the lanes' `ended` flags, with laneEnded_
  std::condition_variable laneEnded_;

  mutable std::mutex errorsMutex_;
  QHash<QString, QString> lastErrors_;  // by address
  QHash<QString, QString> sources_;     // server by FileName
  QString writeFailure_;                // guarded by errorsMutex_
  mutable std::mutex proxyMutex_;
  ProxySettings proxy_;
  Worker thread_;  // last: joined before the rest goes
};

} // namespace solvane
