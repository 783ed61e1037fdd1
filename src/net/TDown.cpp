#include "net/TDown.h"

#include "net/WinInetError.h"
#include "util/FileUtil.h"
#include "util/HostLock.h"
#include "util/Sha256.h"

#include <QFile>

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace solvane {

struct TDown::Lane {
  TMHttpGetResume* http = nullptr;       // Http for lane 0
  std::unique_ptr<TMHttpGetResume> own;  // the component of the others
  TFile entry;                           // the file in transfer; the worker's thread sets it while the lane is idle
  bool busy = false;                     // the worker's thread only
  bool ended = false;                    // guarded by lanesMutex_: the fetch has returned
  bool fetched = false;                  // read once `ended` is seen
  // Set while a server other than the last one is asked: a miss there is
  // only a note, since the next server is asked for the same file.
  std::atomic<bool> nextServerFollows{false};
  std::atomic<bool> startingSent{false};  // this file's transfer sent "starting"
  std::atomic<qint64> progress{0};
  std::atomic<double> rate{0};
  Worker thread;  // last: joined before the rest goes
};

TDown::TDown(TDownHost& host, FileQueues& queues, QObject* parent)
    : QObject(parent), ToDownload(queues.ToDo), Completed(queues.Completed), Failed(queues.Failed), Http(std::make_unique<TMHttpGetResume>()), host_(host) {
  Http->MOnProgress = [this](TMHttpGetResume& s, qint64 p, qint64 t) { HttpProgress(s, p, t); };
  Http->MOnStatus = [this](TMHttpGetResume& s, const DownloadStatus& m) { HttpStatus(s, m); };
  Http->MOnConcluido = [this](TMHttpGetResume& s) { HttpConcluded(s); };
  // One connection per file until the window switches to several. Set here,
  // not in run(), so that a switch made right after start() is not undone.
  Http->multDownload = false;
  // A failed connection attempt waits MTempoAutoReconectar (15 s) before the next.
  Http->MAutoReconectar = true;
}

TDown::~TDown() { Stop(); }

void TDown::start() {
  thread_.start([this] { run(); }, this, [this] { emit finished(); });
}

void TDown::Stop() {
  thread_.requestInterruption();
  Stopped = true;
  Http->Stop();
  std::lock_guard lock(lanesMutex_);
  for (const auto& lane : lanes_)
    if (lane->own) lane->own->Stop();
}

TDown::Lane& TDown::LaneOf(const TMHttpGetResume& http) {
  for (const auto& lane : lanes_)
    if (lane->http == &http) return *lane;
  return *lanes_.front();
}

void TDown::SumProgress() {
  qint64 bytes = 0;
  double rate = 0;
  for (const auto& lane : lanes_) {
    bytes += lane->progress;
    rate += lane->rate;
  }
  inProgress = bytes;
  TaxaTransferencia = rate;
}

ProxySettings TDown::Proxy() const {
  std::lock_guard lock(proxyMutex_);
  return proxy_;
}

void TDown::run() {
  Stopped = false;
  {
    std::lock_guard guard(errorsMutex_);
    writeFailure_.clear();
  }
  {
    std::lock_guard lock(proxyMutex_);
    proxy_ = ReadProxySettings(URLInstall);
  }
  if (!Health) Health = std::make_shared<MirrorHealth>();
  {
    std::lock_guard lock(lanesMutex_);
    lanes_.clear();
    const int count = std::clamp(FilesInFlight, 1, kMaxFilesInFlight);
    for (int i = 0; i < count; ++i) {
      auto lane = std::make_unique<Lane>();
      if (i == 0) {
        lane->http = Http.get();
      } else {
        lane->own = std::make_unique<TMHttpGetResume>();
        TMHttpGetResume& http = *lane->own;
        http.MOnProgress = Http->MOnProgress;
        http.MOnStatus = Http->MOnStatus;
        http.MOnConcluido = Http->MOnConcluido;
        http.multDownload = Http->multDownload.load();
        http.MAutoReconectar = Http->MAutoReconectar;
        http.MTempoAutoReconectar = Http->MTempoAutoReconectar;
        http.MVezesAutoReconectar = Http->MVezesAutoReconectar;
        http.MProbeURL = Http->MProbeURL;
        http.MTimeout = Http->MTimeout;
        http.MinBytesPerSecond = Http->MinBytesPerSecond;
        http.MStallMs = Http->MStallMs;
        lane->http = lane->own.get();
      }
      lanes_.push_back(std::move(lane));
    }
  }
  if (lanes_.size() == 1)
    RunInTurn();
  else
    RunInFlight();
  Stopped = true;
}

void TDown::RunInTurn() {
  Lane& lane = *lanes_.front();
  const int reconnectTicks = Http->MTempoAutoReconectar;
  while (!thread_.isInterruptionRequested()) {
    TFile head;
    {
      HostWriteLock lock(host_.Lock());
      if (ToDownload.isEmpty()) break;
      head = ToDownload.first();
      Http->MURL = URLInstall + head.FileName;
      // File names use "/", which is the native separator here.
      Http->MArquivoLocal = TargetDir + head.FileName;
    }
    if (CompleteOnDisk(head, Http->MArquivoLocal)) {
      FileFinished(head, true, Http->MArquivoLocal, *Http, true);
      continue;
    }
    const bool fetched = FetchEntry(lane, head, reconnectTicks);
    if (NoteWriteFailure(head, *Http)) break;
    if (!thread_.isInterruptionRequested()) FileFinished(head, fetched, Http->MArquivoLocal, *Http, true);
    lane.progress = 0;
    lane.rate = 0;
    SumProgress();
    ReconnectWait = -1;
    lane.startingSent = false;
  }
  Http->MTempoAutoReconectar = reconnectTicks;
  Http->MConnectivityTries = 0;
}

bool TDown::NoteWriteFailure(const TFile& entry, const TMHttpGetResume& http) {
  const QString error = http.MWriteError();
  if (error.isEmpty()) return false;
  {
    std::lock_guard guard(errorsMutex_);
    if (!writeFailure_.isEmpty()) return true;
    writeFailure_ = error;
  }
  host_.Log(QStringLiteral("Cannot write ") + entry.FileName + QStringLiteral(": ") + error, LogColor::Red);
  return true;
}

bool TDown::FetchEntry(Lane& lane, const TFile& entry, int reconnectTicks) {
  TMHttpGetResume& http = *lane.http;
  http.MExpectedSize = entry.size;
  // Part files left without a record are resumed only where the result
  // can be checked: by the entry's digest, or by the archive's checksums.
  const bool checkable = !entry.SHA256.isEmpty() ||
                         (ArchiveCheck && QFileInfo(entry.FileName).suffix().toUpper() == QLatin1String("7Z"));
  http.MVerifyAdopted = nullptr;
  if (checkable) http.MVerifyAdopted = [this, entry](const QString& file) { return AdoptedFileHolds(entry, file); };
  return FetchFromServers(lane, entry, reconnectTicks);
}

bool TDown::NextEntry(TFile& entry) {
  for (;;) {
    {
      HostReadLock lock(host_.Lock());
      bool found = false;
      for (const TFile& candidate : ToDownload) {
        const bool inFlight = std::any_of(lanes_.begin(), lanes_.end(), [&](const auto& lane) {
          return lane->busy && lane->entry.FileName == candidate.FileName;
        });
        if (inFlight) continue;
        entry = candidate;
        found = true;
        break;
      }
      if (!found) return false;
    }
    const QString local = TargetDir + entry.FileName;
    if (!CompleteOnDisk(entry, local)) return true;
    FileFinished(entry, true, local, *Http, true);
  }
}

// The files of the list go out FilesInFlight at a time, each on its own lane
// (a thread and a component); the worker's thread hands them out and records
// each one as it ends, so the lists and the state file stay exact: a file
// leaves ToDownload only when it is done. Each component logs its file's
// story in order; the stories of several files interleave.
void TDown::RunInFlight() {
  const int reconnectTicks = Http->MTempoAutoReconectar;
  bool writeStopped = false;
  for (;;) {
    // Record the lanes that have ended.
    for (const auto& owned : lanes_) {
      Lane& lane = *owned;
      if (!lane.busy) continue;
      {
        std::lock_guard lock(lanesMutex_);
        if (!lane.ended) continue;
      }
      lane.thread.wait();
      lane.busy = false;
      if (NoteWriteFailure(lane.entry, *lane.http)) {
        // The other files stop too, their entries and part files kept.
        writeStopped = true;
        for (const auto& other : lanes_) other->http->Stop();
      }
      // A stopped transfer leaves its entry where it is, for a later run.
      if (!thread_.isInterruptionRequested() && !writeStopped)
        FileFinished(lane.entry, lane.fetched, lane.http->MArquivoLocal, *lane.http, true);
      lane.progress = 0;
      lane.rate = 0;
      lane.startingSent = false;
      SumProgress();
    }
    const bool stopping = thread_.isInterruptionRequested() || writeStopped;
    // Hand out the next files to the idle lanes.
    for (const auto& owned : lanes_) {
      Lane& lane = *owned;
      if (stopping || lane.busy) continue;
      TFile entry;
      if (!NextEntry(entry)) break;
      {
        HostWriteLock lock(host_.Lock());
        lane.http->MURL = URLInstall + entry.FileName;
        lane.http->MArquivoLocal = TargetDir + entry.FileName;
      }
      lane.entry = entry;
      lane.busy = true;
      {
        std::lock_guard lock(lanesMutex_);
        lane.ended = false;
      }
      lane.thread.start([this, &lane, reconnectTicks] {
        const bool fetched = FetchEntry(lane, lane.entry, reconnectTicks);
        std::lock_guard lock(lanesMutex_);
        lane.fetched = fetched;
        lane.ended = true;
        laneEnded_.notify_all();
      });
    }
    const bool anyBusy = std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->busy; });
    if (!anyBusy) break;
    std::unique_lock lock(lanesMutex_);
    laneEnded_.wait_for(lock, std::chrono::milliseconds(50), [this] {
      return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->busy && lane->ended; });
    });
  }
  for (const auto& lane : lanes_) lane->http->MConnectivityTries = 0;
  Http->MTempoAutoReconectar = reconnectTicks;
}

bool TDown::FetchFromServers(Lane& lane, const TFile& head, int reconnectTicks) {
  TMHttpGetResume& http = *lane.http;
  QStringList servers;
  for (const QString& mirror : std::as_const(MirrorURLs))
    if (Health->Usable(mirror)) servers << mirror;
  servers << URLInstall;
  for (qsizetype i = 0; i < servers.size(); ++i) {
    const bool last = i + 1 == servers.size();
    {
      HostWriteLock lock(host_.Lock());
      http.MURL = servers[i] + head.FileName;
    }
    // A mirror gets a short try; the download server waits as it always has.
    http.MConnectivityTries = last ? 0 : kMirrorConnectivityTries;
    http.MTempoAutoReconectar = last ? reconnectTicks : std::min(reconnectTicks, kMirrorReconnectTicks);
    lane.nextServerFollows = !last;
    http.MArrival = StreamFrom > 0 && head.size >= StreamFrom && QFileInfo(head.FileName).suffix().toUpper() == QLatin1String("7Z")
                        ? host_.ArrivalFor(head, http.MArquivoLocal)
                        : nullptr;
    http.IniciarDownload();
    http.MArrival.reset();
    lane.nextServerFollows = false;
    // Another server cannot help a drive that takes no more.
    if (!http.MWriteError().isEmpty()) return false;
    if (thread_.isInterruptionRequested()) return false;
    const bool fetched = http.Concluded() && DigestHolds(http, head, http.MArquivoLocal) &&
                         (last || RequireDigest || MirrorBytesHold(http, head, http.MArquivoLocal));
    if (fetched) {
      std::lock_guard guard(errorsMutex_);
      sources_.insert(head.FileName, servers[i]);
    }
    if (MirrorURLs.isEmpty()) return fetched;
    if (fetched) {
      if (!last) Health->Served(servers[i]);
      host_.Log(QStringLiteral("File ") + head.FileName + QStringLiteral(" fetched from ") + servers[i],
                LogColor::Black);
      return true;
    }
    QString line = QStringLiteral("File ") + head.FileName + QStringLiteral(" failed on ") + servers[i];
    if (!last) line += QStringLiteral("; trying ") + servers[i + 1];
    host_.Log(line, last ? LogColor::Yellow : LogColor::Black);
    if (!last && Health->Failed(servers[i]))
      host_.Log(QStringLiteral("Mirror ") + servers[i] + QStringLiteral(" failed ") +
                    QString::number(MirrorHealth::kSkipAfter) +
                    QStringLiteral(" times in a row; it is skipped for the rest of the run."),
                LogColor::Red);
  }
  return false;
}

bool TDown::DigestHolds(TMHttpGetResume& http, const TFile& entry, const QString& localFile) {
  if (!RequireDigest) return true;
  const QString digest = FileSHA256(localFile);
  if (SameSHA256(digest, entry.SHA256)) return true;
  NoteError(http.MURL, entry.SHA256.isEmpty() ? QStringLiteral("no signed digest")
                                               : QStringLiteral("SHA-256 does not match the signed digest"));
  host_.Log(QStringLiteral("File ") + entry.FileName +
                (entry.SHA256.isEmpty() ? QStringLiteral(" has no signed digest")
                                        : QStringLiteral(" does not match its signed digest (SHA-256 ") + digest +
                                              QStringLiteral(", expected ") + entry.SHA256 + u')') +
                QStringLiteral("; it was deleted and is fetched again."),
            LogColor::Red);
  Discard(http, localFile);
  return false;
}

void TDown::Discard(TMHttpGetResume& http, const QString& localFile) {
  // Its bytes were counted as done when the transfer concluded.
  host_.AddProgress(-http.MTamanhoArquivo());
  QFile::remove(localFile);
  TMHttpGetResume::RemovePartFiles(localFile);
}

bool TDown::MirrorBytesHold(TMHttpGetResume& http, const TFile& entry, const QString& localFile) {
  QString fault;
  const qint64 size = GetFileSizeByName(localFile);
  if (entry.size > 0 && size != entry.size)
    fault = QStringLiteral("%1 bytes, not the %2 its list names").arg(size).arg(entry.size);
  else if (QFileInfo(localFile).suffix().compare(QLatin1String("7z"), Qt::CaseInsensitive) == 0)
    fault = host_.ArchiveFault(entry.FileName, localFile);
  if (fault.isEmpty()) return true;
  NoteError(http.MURL, fault);
  host_.Log(QStringLiteral("File ") + entry.FileName + QStringLiteral(" from ") + http.MURL + QStringLiteral(" is ") +
                (fault.front().isDigit() ? fault : QStringLiteral("no archive that unpacks: ") + fault) +
                QStringLiteral("; it was deleted."),
            LogColor::Black);
  Discard(http, localFile);
  return false;
}

QHash<QString, QString> TDown::Sources() const {
  std::lock_guard guard(errorsMutex_);
  return sources_;
}

bool TDown::AdoptedFileHolds(const TFile& entry, const QString& localFile) {
  const bool holds =
      entry.SHA256.isEmpty() ? ArchiveCheck(localFile) : SameSHA256(FileSHA256(localFile), entry.SHA256);
  host_.Log(QStringLiteral("File ") + entry.FileName +
                (holds ? QStringLiteral(" was resumed from part files without a record and checks out.")
                       : QStringLiteral(" was resumed from part files without a record and does not check out; "
                                        "it is fetched again whole.")),
            holds ? LogColor::Black : LogColor::Red);
  return holds;
}

bool TDown::CompleteOnDisk(const TFile& entry, const QString& localFile) {
  // Only a file whose size is known can be told complete; with a signed
  // channel its digest must match too.
  if (entry.size <= 0 || GetFileSizeByName(localFile) != entry.size) return false;
  if (RequireDigest || !entry.SHA256.isEmpty()) {
    if (!SameSHA256(FileSHA256(localFile), entry.SHA256)) return false;
  } else if (ArchiveCheck && QFileInfo(localFile).suffix().toUpper() == QLatin1String("7Z") &&
             !ArchiveCheck(localFile)) {
    // Without a digest, an archive's own checksums tell whether it is whole.
    host_.Log(QStringLiteral("Archive ") + localFile + QStringLiteral(" on disk is damaged; it is fetched again."),
              LogColor::Black);
    return false;
  }
  // Part files beside it (as many as its ranges) are left over from before the join.
  TMHttpGetResume::RemovePartFiles(localFile);
  {
    HostWriteLock lock(host_.Lock());
    host_.Log(QStringLiteral("File already complete: ") + localFile, LogColor::Black);
    host_.AddProgress(entry.size);
  }
  return true;
}

void TDown::FileFinished(const TFile& entry, bool concluded, const QString& localFile, TMHttpGetResume& http,
                         bool verified) {
  // Hashed without the lock: only this worker changes its list.
  if (concluded && !verified) concluded = DigestHolds(http, entry, localFile);
  {
    HostWriteLock lock(host_.Lock());
    qsizetype at = -1;
    for (qsizetype i = 0; i < ToDownload.size() && at < 0; ++i)
      if (ToDownload[i].FileName == entry.FileName) at = i;
    if (at < 0) return;
    const TFile done = ToDownload[at];
    if (concluded) {
      if (QFileInfo(localFile).suffix().toUpper() == QLatin1String("7Z")) host_.Extract(localFile);
      Completed.append(done);
      failedTransfers_.remove(done.FileName);
    } else if (++failedTransfers_[done.FileName] >= http.MVezesAutoReconectar) {
      HttpStatus(http, DownloadStatus::Of(DownloadStatus::Kind::ReconnectLimit));
      Failed.append(done);
      failedTransfers_.remove(done.FileName);
    } else {
      ToDownload.append(done);  // tried again after all the others
    }
    ToDownload.removeAt(at);
  }
  host_.SaveStatus();
}

void TDown::HttpProgress(TMHttpGetResume& Sender, qint64 Progress, qint64) {
  Lane& lane = LaneOf(Sender);
  lane.rate = Sender.MTaxaTransferencia();
  if (lane.progress.exchange(Progress) != Progress) {
    ReconnectWait = -1;
    lane.startingSent = false;
  }
  SumProgress();
  host_.SetDownProgress();
}

void TDown::HttpConcluded(TMHttpGetResume& Sender) {
  HostWriteLock lock(host_.Lock());
  host_.Log(QStringLiteral("Download of ") + Sender.MArquivoLocal + QStringLiteral(" concluded."),
            LogColor::Black);
  host_.AddProgress(Sender.MTamanhoArquivo());
}

void TDown::NoteError(const QString& address, const QString& text) {
  std::lock_guard guard(errorsMutex_);
  lastErrors_.insert(address, text);
}

QString TDown::WriteFailure() const {
  std::lock_guard guard(errorsMutex_);
  return writeFailure_;
}

QString TDown::LastError(const QString& address) const {
  std::lock_guard guard(errorsMutex_);
  return lastErrors_.value(address);
}

void TDown::HttpStatus(TMHttpGetResume& Sender, const DownloadStatus& sMsg) {
  using Kind = DownloadStatus::Kind;
  // A Stop that came while this transfer was starting would otherwise be lost.
  if (thread_.isInterruptionRequested()) Sender.Stop();
  const QString address = Sender.MURL;
  LogColor color = LogColor::Black;
  QString line;
  const bool internetError = sMsg.kind == Kind::InternetError;
  if (internetError || sMsg.kind == Kind::Message) NoteError(address, sMsg.Text());
  // A second "starting" without a byte in between means the probe found
  // no connection and waits a second before it looks again.
  Lane& lane = LaneOf(Sender);
  const bool waitingForConnection = sMsg.kind == Kind::Starting && lane.startingSent;
  lane.startingSent = lane.startingSent || sMsg.kind == Kind::Starting;
  ReconnectWait = sMsg.kind == Kind::WaitingToReconnect ? sMsg.value : waitingForConnection ? 1 : -1;
  if (internetError && sMsg.value == ERROR_HTTP_HEADER_NOT_FOUND && lane.nextServerFollows) {
    // The next server is asked for it: a note, and the caption stays.
    line = QStringLiteral("File ") + address + QStringLiteral(" not found there; the next server is asked");
  } else if (internetError && sMsg.value == ERROR_HTTP_HEADER_NOT_FOUND) {
    line = QStringLiteral("File ") + address + QStringLiteral(" not found");
    color = LogColor::Red;
    host_.SetProgress(0, host_.Phrase(QStringLiteral("INSTALL_NOTFOUND")).replace(QLatin1String("%FILENAME%"), address));
  } else if (internetError && sMsg.value == ERROR_INTERNET_TIMEOUT) {
    line = QStringLiteral("Internet Time Out - Too slow");
    color = LogColor::Red;
    host_.SetProgress(0, host_.Phrase(QStringLiteral("INSTALL_TIMEOUT")));
  } else {
    switch (sMsg.kind) {
    case Kind::Concluded: line = QStringLiteral("Download already concluded: ") + address; break;
    case Kind::ConcludedAfterStop: line = QStringLiteral("Download concluded: ") + address; break;
    case Kind::CheckingSize: line = QStringLiteral("Checking file size: ") + address; break;
    case Kind::Paused: line = QStringLiteral("Download paused: ") + address; break;
    case Kind::ReconnectLimit: line = QStringLiteral("Maximum number of automatic connection done: ") + address; break;
    case Kind::Starting: line = QStringLiteral("Starting download: ") + address; break;
    case Kind::Resuming: line = QStringLiteral("Resuming download: ") + address; break;
    case Kind::WaitingToReconnect: {
      const QString rest = QString::number(sMsg.value);
      line = QStringLiteral("Waiting to reconnect -") + rest + QStringLiteral(": ") + address;
      color = LogColor::Yellow;
      host_.SetProgress(0,
                        host_.Phrase(QStringLiteral("INSTALL_WAITRECONNECT")).replace(QLatin1String("%COUNT%"), rest));
      break;
    }
    case Kind::InternetError:
    case Kind::Message: line = QStringLiteral("Status:") + sMsg.Text() + QStringLiteral(" - ") + address; break;
    }
  }
  host_.Log(line, color);
  // The caption (and the limit on the total wait) follow every wait.
  if (ReconnectWait >= 0) host_.SetDownProgress();
}

} // namespace solvane
