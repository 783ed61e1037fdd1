#pragma once

#include "net/ArrivingParts.h"
#include "net/DownloadStatus.h"
#include "net/HttpConnection.h"
#include "net/HttpUrl.h"
#include "net/PartFile.h"
#include "net/PartRecord.h"
#include "net/RangeScheduler.h"
#include "net/TThreadDownloadPos.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace solvane {

// Fetches one file over HTTP into a local path, split into up to six parts
// (byte ranges), each on its own connection and thread and in its own part
// file beside the target (target + ".A00" ... ".A05"). Part files survive an
// interruption: the next transfer of the same file continues every part from
// its file's length. Each range that is complete is copied at once into
// target + ".join" at its offset, while the others are still fetched; when
// the parts hold the whole file the rest is copied, the join file is renamed
// to the target and the part files are deleted. The join file only holds
// copies: a stop or a failure removes it and keeps the part files.
//
// The monitor keeps the connections busy. A connection whose range is done
// takes over the far half of the range that needs longest (its own
// connection keeps what it can fetch in that time, half when both are as
// fast). A connection that stalls, or keeps less than a third of the best
// pace a connection of this file has kept (measured over half-second
// windows), gives up all it has left, also while all six connections are
// busy: its rest goes to the connection its own end frees, likely a faster
// one, since connections to one server differ in route and load.
//
// IniciarDownload blocks the calling thread, which watches the part threads in
// a monitor loop; all events fire on that thread. The policy of who takes
// over what is RangeScheduler's; the monitor carries its decisions out. Stop may be called
// from any thread.
//
// Status texts sent through MOnStatus:
//   "01"  concluded normally            "02"  concluded after Stop
//   "03"  the size probe begins          "04"  stopped short of the size
//   "06"  no connectivity (sent again every second), or the parts start with
//         nothing on disk
//   "07"  the parts start and the part files already hold bytes
//   "08:" + seconds   every unfinished part waits to reconnect
//   "<<< code - message >>>" (WinInetError.h): a failed probe, and every
//         transfer that ends unfinished without a stop: the last error of its
//         parts, or ERROR_HTTP_INVALID_SERVER_RESPONSE for a file whose
//         answers kept disagreeing with the probe (size, Content-Range total
//         or validator) after a few fresh probes;
//   or an exception's message.
class TMHttpGetResume {
public:
  // Progress is the byte count of the file so far, resumed bytes included;
  // Total is MTamanhoArquivo. Both 64-bit.
  using TOnProgressEvent = std::function<void(TMHttpGetResume& Sender, qint64 Progress, qint64 Total)>;
  using TOnConcluidoEvent = std::function<void(TMHttpGetResume& Sender)>;
  using TOnStatusEvent = std::function<void(TMHttpGetResume& Sender, const DownloadStatus& sMsg)>;
  // A range whose end a new range takes over, as carried out.
  struct Takeover {
    PartRange range;            // the range before the cut
    qint64 keptLength = 0;      // its length after the cut
    RangeDecision::Cause cause = RangeDecision::Cause::None;
    bool keptRequest = false;   // its running request was let finish
  };
  using TOnTakeoverEvent = std::function<void(TMHttpGetResume& Sender, const Takeover& takeover)>;

  // Connections per file, and the parts of the first cut.
  static constexpr int kMaxParts = 6;
  // Ranges one file may be cut into as connections take over the ends of
  // others (see RunParts); each has its part file.
  static constexpr int kMaxRanges = 64;
  // ... and a file fetched in order for a reader while it arrives, which
  // starts in many short ranges and whose connections also take over what
  // the reader needs next. Every part file's index is below it.
  static constexpr int kMaxPartFiles = 128;

  TMHttpGetResume() = default;
  TMHttpGetResume(const TMHttpGetResume&) = delete;
  TMHttpGetResume& operator=(const TMHttpGetResume&) = delete;

  // Published properties. Set them before IniciarDownload; multDownload may
  // also change while a transfer runs and counts from the next transfer on.
  QString MURL;                  // without a scheme, "http://" is put in front
  int MPorta = 80;               // set to the address's port (80/443 by default) when a transfer begins
  QString MArquivoLocal;         // full path of the finished file
  std::atomic<bool> multDownload{true};
  bool MAutoReconectar = false;  // wait between two failed attempts of a part
  int MTempoAutoReconectar = 75; // that wait, in ticks of 200 ms
  int MVezesAutoReconectar = 5;  // failed attempts in a row before a part gives up
  TOnProgressEvent MOnProgress;
  TOnConcluidoEvent MOnConcluido;
  TOnStatusEvent MOnStatus;
  TOnTakeoverEvent MOnTakeover;
  // Address whose host and port the connectivity probe connects to; empty
  // means the download address itself.
  QString MProbeURL;
  // Connectivity probes before the transfer fails with
  // ERROR_INTERNET_CANNOT_CONNECT; 0: it waits for connectivity for ever.
  int MConnectivityTries = 0;
  // Seconds a connection may take to open or go without data before the
  // attempt fails with ERROR_INTERNET_TIMEOUT.
  int MTimeout = 30;
  // A connection slower than this over MTimeout seconds counts as a failed
  // attempt, so that a server trickling bytes cannot hold a transfer forever.
  long MinBytesPerSecond = 1024;
  // A connection of a file in several ranges that brings nothing for this
  // many milliseconds (or waits to reconnect) gives what its range has left
  // to a free connection.
  int MStallMs = 3000;

  // Size the caller's list gives the file (0: unknown). Part files left
  // without a record are resumed only when the server's size is this one.
  // A file whose size is known needs no probe of its own when no record of
  // part files lies beside it: "03" still begins the transfer, every range
  // starts at once, and the first ranged GETs are the probe. Their
  // Content-Range totals must be this size and their validators one version
  // (the first answer that names one sets it); a file that differs is
  // probed again as usual.
  qint64 MExpectedSize = 0;
  // Decides whether a file joined from part files that had no record (an
  // earlier version of the installer writes none) is the remote file; false:
  // it is deleted and fetched again from its first byte. Unset: such part
  // files are never resumed (nothing could tell their bytes good).
  std::function<bool(const QString& file)> MVerifyAdopted;
  // A reader of the file while it arrives (null: none). A file of its size
  // fetched in several parts with nothing on disk yet is cut into
  // StreamingRanges, so that its bytes arrive nearly in order; whatever the
  // ranges, the transfer reports to it what the part files hold on every
  // pass, the join, a restart that makes the bytes on disk worthless
  // (Abandon), and its end.
  std::shared_ptr<ArrivingParts> MArrival;

  // Fetches MURL into MArquivoLocal; returns when the file is complete, the
  // transfer was stopped, or it failed (reported through MOnStatus). Does
  // nothing when a transfer is already running.
  void IniciarDownload();
  // Asks the running transfer to stop; it winds down within a monitor pass.
  void Stop() { MBaixando_ = false; }
  bool MBaixando() const { return MBaixando_; }

  // Read-only state, meant for the calling thread and the event handlers.
  bool Concluded() const { return Concluded_; }
  qint64 MBytesRecebidos() const { return MBytesRecebidos_; }
  qint64 MTotalRecebido() const { return MTotalRecebido_; }
  qint64 MTamanhoArquivo() const { return MTamanhoArquivo_; }
  bool MErro() const { return MErro_; }
  // Why the last transfer could not write a local file (a part file, the
  // record, the join file, the target): a full or failing drive. Such a
  // transfer stops at once and keeps its part files; empty when none failed.
  QString MWriteError() const { return MWriteError_; }
  double MTempoDownload() const { return MTempoDownload_; }    // seconds since IniciarDownload, whole days dropped
  double MTaxaTransferencia() const { return MTaxaTransferencia_; }  // KB/s
  QString Status() const { return Status_; }

  // Number of parts for a file of `size` bytes: 1 below 64,000, 5 up to
  // 1,023,999, then size div 512,000 + 1, at most 6.
  static int PartCount(qint64 size);
  static QString PartFileName(const QString& target, int index);
  // Holds the size and ETag or Last-Modified that the part files belong to,
  // and the number of parts they were cut into.
  static QString ValidatorFileName(const QString& target);
  // Writes that record: part files without one are never resumed.
  static void WriteRecord(const QString& target, qint64 size, const QString& validator, int parts);

  // Removes every part file of `target` and its record.
  static void RemovePartFiles(const QString& target);

private:
  // What the size probe found out about the remote file.
  struct RemoteFile {
    qint64 size = 0;
    QString validator;
  };
  struct PartsResult {
    qint64 bytes = 0;
    bool rangeIgnored = false;
    bool changed = false;
    bool notFound = false;
    int lastError = 0;  // WinInet code of the last failed attempt of any part
    QString writeFailure;  // why a part file could not be written, if one could not
    // The ranges already copied into the join file, when there is one.
    std::unique_ptr<JoinFile> join;
    std::vector<char> copied;
  };
  // How fetching the parts of one probed version ended.
  enum class Ending { Joined, Stopped, NotFound, Changed, Failed };
  struct SpeedSample {
    int pass = 0;
    qint64 bytes = 0;
    qint64 tick = 0;
  };
  // Wakes the monitor early when a part thread ends.
  struct Wakeup {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    void Notify();
    void WaitFor(int milliseconds);
  };

  void ExecutaDownload();
  bool SeparaURL(HttpUrl& address);
  qint64 ObtemTamanho(const HttpUrl& address, QString& validator);
  bool ProbeConnectivity(const HttpUrl& address);
  QString ProbeAddress(const HttpUrl& address) const;
  // Waits for connectivity, then probes the size; false when stopped or when
  // the probe failed (already reported).
  // `fromPlan`: the size is MExpectedSize and the first ranged GET checks
  // it (its Content-Range total), instead of a request of its own.
  bool ProbeRemoteFile(const HttpUrl& address, RemoteFile& remote, bool fromPlan);
  void WriteEmptyFile();
  // Returns the ranges to fetch: the recorded ones when the part files on
  // disk belong to this remote file, else the fixed table of `parts` (stale
  // part files are removed and a new record is written).
  PartRanges PrepareParts(const RemoteFile& remote, int parts);
  // The ranges of part files that lie beside the target without any record,
  // as an earlier version of the installer leaves them: the fixed table of
  // the remote size (or one range), when every part file fits its range.
  std::optional<PartRanges> AdoptUnrecordedParts(const RemoteFile& remote) const;
  // The validator a record of this transfer names: none for adopted bytes,
  // whose version only the check after the join can tell, so that a later
  // run never resumes them unchecked.
  // Without a probe of its own, the version the parts' answers named.
  QString RecordedValidator(const RemoteFile& remote) const;
  static QStringList PartFilesInOrder(const QString& target, const PartRanges& ranges);
  static qint64 BytesInPartFiles(const QString& target, int parts);
  Ending FetchParts(const HttpUrl& address, const RemoteFile& remote);
  std::unique_ptr<TThreadDownloadPos> CreatePartThread(const HttpUrl& address, const RemoteFile& remote, int index,
                                                       const PartRange& range, bool single);
  struct PartsRun;
  // Fetches the ranges, at most kMaxParts at a time. When a connection is
  // free and a range has much left, the free connection takes over the far
  // half of the range with most left, or all that a stalled one has left;
  // `ranges` grows by the new ranges, and the record follows.
  PartsResult RunParts(const HttpUrl& address, const RemoteFile& remote, PartRanges& ranges);
  void SampleSpeed(SpeedSample& sample, qint64 bytes);
  void NotificaProgresso(qint64 bytes);
  void NotificaStatus(const DownloadStatus& status);
  void NotificaConcluido();
  void NotificaTakeover(const Takeover& takeover);
  void VerificaErroInternet(int code);
  bool SleepWhileRunning(int milliseconds);

  std::atomic<bool> MBaixando_{false};
  bool Concluded_ = false;
  std::atomic<qint64> MBytesRecebidos_{0};
  std::atomic<qint64> MTotalRecebido_{0};
  std::atomic<qint64> MTamanhoArquivo_{0};
  bool MErro_ = false;
  QString MWriteError_;
  QDateTime MTempoInicial_;
  double MTempoDownload_ = 0;
  double MTaxaTransferencia_ = 0;
  QString Status_;
  int lastPartError_ = 0;
  // This transfer resumes part files that had no record (see MVerifyAdopted).
  bool adopted_ = false;
  // Requests the parts of the current file may still send.
  std::shared_ptr<std::atomic<qint64>> requestBudget_;
  // The version the parts of the current file learn, when no probe named one.
  std::shared_ptr<LearnedValidator> learned_;
  Wakeup wakeup_;
};

} // namespace solvane
