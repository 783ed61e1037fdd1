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
}

ProxySettings TDown::Proxy() const {
  std::lock_guard lock(proxyMutex_);
  return proxy_;
}

void TDown::run() {
  Stopped = false;
  {
    std::lock_guard lock(proxyMutex_);
    proxy_ = ReadProxySettings(URLInstall);
  }
  if (!Health) Health = std::make_shared<MirrorHealth>();
  const int reconnectTicks = Http->MTempoAutoReconectar;
  while (!thread_.isInterruptionRequested()) {
    TFile head;
    {
      HostReadLock lock(host_.Lock());
      if (ToDownload.isEmpty()) break;
      head = ToDownload.first();
      Http->MURL = URLInstall + head.FileName;
      // File names use "/", which is the native separator here.
      Http->MArquivoLocal = TargetDir + head.FileName;
    }
    if (CompleteOnDisk(head, Http->MArquivoLocal)) {
      FileFinished(true, Http->MArquivoLocal, true);
      continue;
    }
    Http->MExpectedSize = head.size;
    // Part files left without a record are resumed only where the result
    // can be checked: by the entry's digest, or by the archive's checksums.
    const bool checkable = !head.SHA256.isEmpty() ||
                           (ArchiveCheck && QFileInfo(head.FileName).suffix().toUpper() == QLatin1String("7Z"));
    Http->MVerifyAdopted = nullptr;
    if (checkable) Http->MVerifyAdopted = [this, head](const QString& file) { return AdoptedFileHolds(head, file); };
    const bool fetched = FetchFromServers(head, reconnectTicks);
    if (!thread_.isInterruptionRequested()) FileFinished(fetched, Http->MArquivoLocal, true);
    inProgress = 0;
    ReconnectWait = -1;
    startingSent_ = false;
  }
  Http->MTempoAutoReconectar = reconnectTicks;
  Http->MConnectivityTries = 0;
  Stopped = true;
}

bool TDown::FetchFromServers(const TFile& head, int reconnectTicks) {
  QStringList servers;
  for (const QString& mirror : MirrorURLs)
    if (Health->Usable(mirror)) servers << mirror;
  servers << URLInstall;
  for (qsizetype i = 0; i < servers.size(); ++i) {
    const bool last = i + 1 == servers.size();
    {
      HostReadLock lock(host_.Lock());
      Http->MURL = servers[i] + head.FileName;
    }
    // A mirror gets a short try; the download server waits as it always has.
    Http->MConnectivityTries = last ? 0 : kMirrorConnectivityTries;
    Http->MTempoAutoReconectar = last ? reconnectTicks : std::min(reconnectTicks, kMirrorReconnectTicks);
    nextServerFollows_ = !last;
    Http->IniciarDownload();
    nextServerFollows_ = false;
    if (thread_.isInterruptionRequested()) return false;
    const bool fetched = Http->Concluded() && DigestHolds(head, Http->MArquivoLocal);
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

bool TDown::DigestHolds(const TFile& entry, const QString& localFile) {
  if (!RequireDigest) return true;
  const QString digest = FileSHA256(localFile);
  if (SameSHA256(digest, entry.SHA256)) return true;
  NoteError(Http->MURL, entry.SHA256.isEmpty() ? QStringLiteral("no signed digest")
                                               : QStringLiteral("SHA-256 does not match the signed digest"));
  host_.Log(QStringLiteral("File ") + entry.FileName +
                (entry.SHA256.isEmpty() ? QStringLiteral(" has no signed digest")
                                        : QStringLiteral(" does not match its signed digest (SHA-256 ") + digest +
                                              QStringLiteral(", expected ") + entry.SHA256 + u')') +
                QStringLiteral("; it was deleted and is fetched again."),
            LogColor::Red);
  // Its bytes were counted as done when the transfer concluded.
  host_.AddProgress(-Http->MTamanhoArquivo());
  QFile::remove(localFile);
  TMHttpGetResume::RemovePartFiles(localFile);
  return false;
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

void TDown::FileFinished(bool concluded, const QString& localFile, bool verified) {
  if (concluded && !verified) {
    // Hashed without the lock: only this worker changes its list's head.
    TFile head;
    {
      HostReadLock lock(host_.Lock());
      if (ToDownload.isEmpty()) return;
      head = ToDownload.first();
    }
    concluded = DigestHolds(head, localFile);
  }
  {
    HostWriteLock lock(host_.Lock());
    if (ToDownload.isEmpty()) return;
    const TFile head = ToDownload.first();
    if (concluded) {
      if (QFileInfo(localFile).suffix().toUpper() == QLatin1String("7Z")) host_.Extract(localFile);
      Completed.append(head);
      failedTransfers_.remove(head.FileName);
    } else if (++failedTransfers_[head.FileName] >= Http->MVezesAutoReconectar) {
      HttpStatus(*Http, DownloadStatus::Of(DownloadStatus::Kind::ReconnectLimit));
      Failed.append(head);
      failedTransfers_.remove(head.FileName);
    } else {
      ToDownload.append(head);  // tried again after all the others
    }
    ToDownload.removeFirst();
  }
  host_.SaveStatus();
}

void TDown::HttpProgress(TMHttpGetResume& Sender, qint64 Progress, qint64) {
  TaxaTransferencia = Sender.MTaxaTransferencia();
  if (inProgress.exchange(Progress) != Progress) {
    ReconnectWait = -1;
    startingSent_ = false;
  }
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
  const bool waitingForConnection = sMsg.kind == Kind::Starting && startingSent_;
  startingSent_ = startingSent_ || sMsg.kind == Kind::Starting;
  ReconnectWait = sMsg.kind == Kind::WaitingToReconnect ? sMsg.value : waitingForConnection ? 1 : -1;
  if (internetError && sMsg.value == ERROR_HTTP_HEADER_NOT_FOUND && nextServerFollows_) {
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
