#include "net/MHttpGetResume.h"

#include "net/HttpConnection.h"
#include "net/NetError.h"
#include "net/PartFile.h"
#include "net/WinInetError.h"
#include "util/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <chrono>
#include <thread>

namespace solvane {

namespace {

using Kind = DownloadStatus::Kind;

constexpr int kMonitorPassMs = 5;
constexpr int kSpeedSamplePasses = 80;
constexpr int kConnectivityRetryMs = 1000;
// Size probes of one transfer: the first and those after the file changed.
constexpr int kMaxProbes = 3;
// Upper bound of the random delay before the first connection of parts 1 to 5.
constexpr int kPartStartSpreadMs = 50;

qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RemoveFile(const QString& path) { QFile::remove(path); }

} // namespace

void TMHttpGetResume::Wakeup::Notify() {
  {
    std::lock_guard lock(mutex);
    signalled = true;
  }
  changed.notify_all();
}

void TMHttpGetResume::Wakeup::WaitFor(int milliseconds) {
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
  signalled = false;
}

int TMHttpGetResume::PartCount(qint64 size) {
  if (size < 64000) return 1;
  if (size < 1024000) return 5;
  return static_cast<int>(std::min<qint64>(size / 512000, kMaxParts - 1)) + 1;
}

QString TMHttpGetResume::PartFileName(const QString& target, int index) {
  return target + QStringLiteral(".A0") + QString::number(index);
}

QString TMHttpGetResume::ValidatorFileName(const QString& target) { return target + QStringLiteral(".AVL"); }

void TMHttpGetResume::NotificaStatus(const DownloadStatus& status) {
  Status_ = status.Text();
  if (!MOnStatus) return;
  try {
    MOnStatus(*this, status);
  } catch (const std::exception&) {
    // A failing status handler cannot be told about its own failure.
  }
}

void TMHttpGetResume::NotificaProgresso(qint64 bytes) {
  if (!MOnProgress) return;
  try {
    MOnProgress(*this, bytes, MTamanhoArquivo_);
  } catch (const std::exception& e) {
    NotificaStatus(DownloadStatus::Text(ExceptionMessage(e)));
  }
}

void TMHttpGetResume::NotificaConcluido() {
  if (!MOnConcluido) return;
  try {
    MOnConcluido(*this);
  } catch (const std::exception& e) {
    NotificaStatus(DownloadStatus::Text(ExceptionMessage(e)));
  }
}

void TMHttpGetResume::VerificaErroInternet(int code) {
  if (!IsWinInetCode(code)) return;
  MErro_ = true;
  NotificaStatus(DownloadStatus::Error(code));
}

bool TMHttpGetResume::SleepWhileRunning(int milliseconds) {
  for (int slept = 0; slept < milliseconds && MBaixando_; slept += kMonitorPassMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(kMonitorPassMs));
  return MBaixando_;
}

bool TMHttpGetResume::SeparaURL(HttpUrl& address) {
  // Only an address without any scheme gets one; "https://" stays as it is.
  if (!MURL.contains(QLatin1String("://"))) MURL = QStringLiteral("http://") + MURL;
  try {
    address = SplitUrl(MURL);
    MPorta = address.Port;
    return true;
  } catch (const NetError& e) {
    VerificaErroInternet(e.WinInetCode());
  } catch (const std::exception& e) {
    NotificaStatus(DownloadStatus::Text(ExceptionMessage(e)));
  }
  return false;
}

bool TMHttpGetResume::ProbeConnectivity(const HttpUrl& address) {
  HttpOptions options;
  options.TimeoutSeconds = MTimeout;
  options.KeepGoing = [this] { return MBaixando_.load(); };
  try {
    HttpConnection probe(options);
    return probe.CheckConnection(MProbeURL.isEmpty() ? address.RequestUrl() : MProbeURL).Answered();
  } catch (const std::exception&) {
    return false;
  }
}

qint64 TMHttpGetResume::ObtemTamanho(const HttpUrl& address, QString& validator) {
  NotificaStatus(DownloadStatus::Of(Kind::CheckingSize));
  HttpOptions options;
  options.TimeoutSeconds = MTimeout;
  options.KeepGoing = [this] { return MBaixando_.load(); };
  HttpConnection connection(options);
  const HttpResult answer = connection.Head(address.RequestUrl());
  if (answer.Failed()) {
    VerificaErroInternet(answer.error);
    return 0;
  }
  if (answer.Stopped()) return 0;
  const HttpResponseHead& head = answer.head;
  if (head.StatusCode == 404 || head.StatusCode == 410 || (head.StatusCode / 100 == 2 && head.ContentLength < 0)) {
    // The file is missing, or its size unknown: the "not found" road.
    VerificaErroInternet(ERROR_HTTP_HEADER_NOT_FOUND);
    return 0;
  }
  if (head.StatusCode / 100 != 2 || head.Encoded()) {
    // An encoded answer's length is not the file's.
    VerificaErroInternet(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return 0;
  }
  validator = head.Validator();
  return head.ContentLength;
}

void TMHttpGetResume::RemovePartFiles(const QString& target) {
  for (int i = 0; i < kMaxParts; ++i) RemoveFile(PartFileName(target, i));
  RemoveFile(ValidatorFileName(target));
}

qint64 TMHttpGetResume::BytesInPartFiles(const QString& target, int parts) {
  qint64 onDisk = 0;
  for (int i = 0; i < parts; ++i) onDisk += std::max<qint64>(0, GetFileSizeByName(PartFileName(target, i)));
  return onDisk;
}

int TMHttpGetResume::PrepareParts(qint64 size, const QString& validator, int parts) {
  const QString target = MArquivoLocal;
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    throw AppError(QStringLiteral("Cannot create the folder of ") + target);
  // The record names the remote file (size and validator) and the ranges the
  // part files were cut for. Part files are only ever resumed with the ranges
  // they were made for: resuming six parts as one would fetch the later ranges
  // again and leave their part files behind.
  const QByteArray remote = (QString::number(size) + QLatin1Char('\n') + validator + QLatin1Char('\n')).toUtf8();
  QFile record(ValidatorFileName(target));
  if (record.exists()) {
    QByteArray stored;
    if (record.open(QIODevice::ReadOnly)) stored = record.readAll();
    record.close();
    if (stored.startsWith(remote)) {
      bool ok = false;
      const int recordedParts = QString::fromUtf8(stored.mid(remote.size())).trimmed().toInt(&ok);
      if (ok && recordedParts >= 1 && recordedParts <= kMaxParts && (recordedParts == 1 || recordedParts == PartCount(size)))
        return recordedParts;
    }
  }
  // No record, or one for another file or of an unknown form: whatever part
  // files lie here hold bytes of an unknown origin.
  RemovePartFiles(target);
  WriteRecord(target, size, validator, parts);
  return parts;
}

void TMHttpGetResume::WriteRecord(const QString& target, qint64 size, const QString& validator, int parts) {
  const QByteArray wanted = (QString::number(size) + QLatin1Char('\n') + validator + QLatin1Char('\n') +
                             QString::number(parts) + QLatin1Char('\n'))
                                .toUtf8();
  QFile record(ValidatorFileName(target));
  if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate) || record.write(wanted) != wanted.size() ||
      !record.flush())
    throw AppError(QStringLiteral("Cannot write ") + record.fileName());
}

std::vector<std::unique_ptr<TThreadDownloadPos>> TMHttpGetResume::CreatePartThreads(const HttpUrl& address,
                                                                                     const RemoteFile& remote,
                                                                                     int parts) {
  const qint64 segment = remote.size / parts;
  std::vector<std::unique_ptr<TThreadDownloadPos>> threads(parts);
  for (int i = 0; i < parts; ++i) {
    auto part = std::make_unique<TThreadDownloadPos>();
    part->index = i;
    part->FileName = PartFileName(MArquivoLocal, i);
    part->StartWebByte = segment * i;
    part->TotalFile = i == parts - 1 ? remote.size - segment * (parts - 1) : segment;
    part->FileSize = remote.size;
    part->Address = address;
    part->Validator = remote.validator;
    part->SinglePart = parts == 1;
    part->FAutoRecon = MAutoReconectar;
    part->FTempoAutoRecon = MTempoAutoReconectar;
    part->FNumAutoRecon = std::max(1, MVezesAutoReconectar);
    part->StartDelayMs = i > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(kPartStartSpreadMs)) : 0;
    part->TimeoutSeconds = MTimeout;
    part->MinBytesPerSecond = MinBytesPerSecond;
    part->OnFinished = [this] { wakeup_.Notify(); };
    part->FBaixando = MBaixando_.load();
    threads[i] = std::move(part);
  }
  return threads;
}

void TMHttpGetResume::SampleSpeed(SpeedSample& sample, qint64 bytes, qint64 size) {
  if (sample.pass < kSpeedSamplePasses) {
    ++sample.pass;
    return;
  }
  sample.pass = 0;
  if (sample.bytes == 0) sample.bytes = bytes;
  const qint64 now = SteadyMs();
  const qint64 elapsed = now - sample.tick;
  sample.tick = now;
  const double kilobytes = static_cast<double>(bytes - sample.bytes) / 1024.0;
  MTaxaTransferencia_ = kilobytes;
  if (elapsed != 0 && kilobytes >= 0) {
    MTaxaTransferencia_ = kilobytes / (static_cast<double>(elapsed) / 1000.0);
    if (MTaxaTransferencia_ > 0) MTempoEstimado_ = (static_cast<double>(size - bytes) / 1024.0) / MTaxaTransferencia_;
  }
  sample.bytes = bytes;
}

TMHttpGetResume::PartsResult TMHttpGetResume::RunParts(const HttpUrl& address, const RemoteFile& remote, int parts) {
  using State = TThreadDownloadPos::State;
  std::vector<std::unique_ptr<TThreadDownloadPos>> partThreads = CreatePartThreads(address, remote, parts);
  // Per part: the bytes in its file (the length at the start, later the final
  // count of an ended thread) and how its thread ended.
  std::vector<qint64> recorded(parts, 0);
  std::vector<State> outcomes(parts, State::Created);
  qint64 resumedTotal = 0;
  for (int i = 0; i < parts; ++i) {
    TThreadDownloadPos& part = *partThreads[i];
    qint64 resumed = std::max<qint64>(0, GetFileSizeByName(part.FileName));
    if (resumed > part.TotalFile) resumed = 0;  // the thread restarts such a part
    part.StartFileByte = resumed;
    recorded[i] = resumed;
    resumedTotal += resumed;
  }
  for (auto& part : partThreads) part->Start();
  NotificaStatus(DownloadStatus::Of(resumedTotal > 0 ? Kind::Resuming : Kind::Starting));

  PartsResult result;
  SpeedSample sample{0, 0, SteadyMs()};
  for (;;) {
    wakeup_.WaitFor(kMonitorPassMs);
    // Threads that have ended first, so that the count below includes their
    // last bytes: counting first could end the loop one pass late with a
    // stale total although every part is complete.
    int running = 0;
    for (int i = 0; i < parts; ++i) {
      TThreadDownloadPos* part = partThreads[i].get();
      if (part == nullptr) continue;
      if (part->Finished()) {
        recorded[i] = part->FBytesRecebidos;
        outcomes[i] = part->state;
        part->noted = true;
        if (IsWinInetCode(part->LastError)) result.lastError = part->LastError;
        result.notFound = result.notFound || outcomes[i] == State::NotFound;
        result.rangeIgnored = result.rangeIgnored || outcomes[i] == State::RangeIgnored;
        result.changed = result.changed || outcomes[i] == State::Changed;
        partThreads[i].reset();
      } else {
        ++running;
        part->FBaixando = MBaixando_.load();
      }
    }
    qint64 bytes = 0;
    int waiting = 0;
    int firstWaiting = -1;
    for (int i = 0; i < parts; ++i) {
      if (const TThreadDownloadPos* part = partThreads[i].get()) {
        bytes += part->FBytesRecebidos;
        if (part->tryReconnect() || (part->state == State::Complete && !part->FErro)) ++waiting;
        if (part->tryReconnect() && firstWaiting < 0) firstWaiting = i;
      } else {
        bytes += recorded[i];
        if (outcomes[i] == State::Complete) ++waiting;
      }
    }
    MBytesRecebidos_ = bytes;
    if (waiting == parts && firstWaiting >= 0) {
      // Sent when the remaining seconds change, not on every pass.
      const DownloadStatus wait = DownloadStatus::Waiting(partThreads[firstWaiting]->iTempoAutoRecon / 5);
      if (wait.Text() != Status_) NotificaStatus(wait);
    }
    MTotalRecebido_ = bytes;
    MTempoDecorrido_ = MTempoInicial_.msecsTo(QDateTime::currentDateTime());
    MTempoDownload_ = static_cast<double>(MTempoDecorrido_ % 86400000) / 1000.0;
    SampleSpeed(sample, bytes, remote.size);
    NotificaProgresso(bytes);
    result.bytes = bytes;
    if (result.notFound || result.changed || result.rangeIgnored || bytes >= remote.size || !MBaixando_ ||
        running == 0)
      break;
  }
  // Wind down: every part still running stops; the destructors wait for them.
  for (auto& part : partThreads)
    if (part) part->FBaixando = false;
  partThreads.clear();
  return result;
}

bool TMHttpGetResume::ProbeRemoteFile(const HttpUrl& address, RemoteFile& remote) {
  for (;;) {
    if (!MBaixando_) return false;
    if (ProbeConnectivity(address)) break;
    NotificaStatus(DownloadStatus::Of(Kind::Starting));
    if (!SleepWhileRunning(kConnectivityRetryMs)) return false;
  }
  remote.size = ObtemTamanho(address, remote.validator);
  MTamanhoArquivo_ = remote.size;
  return MBaixando_ && !MErro_;
}

void TMHttpGetResume::WriteEmptyFile() {
  const QString target = MArquivoLocal;
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile empty(target);
  if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw AppError(QStringLiteral("Cannot create ") + target);
  empty.close();
  RemovePartFiles(target);
  NotificaProgresso(0);
}

TMHttpGetResume::Ending TMHttpGetResume::FetchParts(const HttpUrl& address, const RemoteFile& remote) {
  const QString target = MArquivoLocal;
  int parts = PrepareParts(remote.size, remote.validator, multDownload ? PartCount(remote.size) : 1);
  PartsResult result = RunParts(address, remote, parts);
  if (result.rangeIgnored && MBaixando_) {
    // The server ignores Range: one part from offset 0 still works.
    for (int i = 1; i < kMaxParts; ++i) RemoveFile(PartFileName(target, i));
    parts = 1;
    WriteRecord(target, remote.size, remote.validator, parts);
    result = RunParts(address, remote, parts);
  }
  lastPartError_ = result.lastError;
  if (result.notFound) return Ending::NotFound;
  if (result.changed) return Ending::Changed;
  if (result.bytes >= remote.size && BytesInPartFiles(target, parts) == remote.size) {
    QStringList files;
    for (int i = 0; i < parts; ++i) files << PartFileName(target, i);
    JoinPartFiles(files, target);
    RemovePartFiles(target);
    return Ending::Joined;
  }
  if (!MBaixando_) return Ending::Stopped;
  return Ending::Failed;
}

void TMHttpGetResume::ExecutaDownload() {
  Concluded_ = false;
  MBytesRecebidos_ = 0;
  MTotalRecebido_ = 0;
  MTamanhoArquivo_ = 0;
  MTaxaTransferencia_ = 0;
  MTempoEstimado_ = 0;
  lastPartError_ = 0;
  try {
    HttpUrl address;
    if (!SeparaURL(address)) return;
    // A file that changes while it is fetched is probed again, a bounded
    // number of times: a server whose answers never agree must not keep the
    // transfer going forever.
    for (int probe = 1;; ++probe) {
      RemoteFile remote;
      if (!ProbeRemoteFile(address, remote)) {
        // Without a size nothing is fetched: an error page or a missing file
        // must never become a "concluded" file. The failure was reported.
        if (!MBaixando_) NotificaStatus(DownloadStatus::Of(Kind::Paused));
        return;
      }
      if (remote.size == 0) {
        WriteEmptyFile();
        Concluded_ = true;
        return;
      }
      switch (FetchParts(address, remote)) {
      case Ending::Joined:
        Concluded_ = true;
        return;
      case Ending::Stopped:
        NotificaStatus(DownloadStatus::Of(Kind::Paused));
        return;
      case Ending::NotFound:
        RemovePartFiles(MArquivoLocal);
        VerificaErroInternet(ERROR_HTTP_HEADER_NOT_FOUND);
        return;
      case Ending::Changed:
        // The part files hold bytes of a version the server no longer has.
        RemovePartFiles(MArquivoLocal);
        if (probe < kMaxProbes && MBaixando_) continue;
        if (!MBaixando_) {
          NotificaStatus(DownloadStatus::Of(Kind::Paused));
          return;
        }
        VerificaErroInternet(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        return;
      case Ending::Failed:
        // Every part gave up on a connection failure. The bytes fetched so
        // far are good and stay for the next try; a record with nothing to
        // resume goes.
        if (BytesInPartFiles(MArquivoLocal, kMaxParts) == 0) RemovePartFiles(MArquivoLocal);
        VerificaErroInternet(IsWinInetCode(lastPartError_) ? lastPartError_ : ERROR_INTERNET_CONNECTION_ABORTED);
        return;
      }
    }
  } catch (const std::exception& e) {
    NotificaStatus(DownloadStatus::Text(ExceptionMessage(e)));
  }
}

void TMHttpGetResume::IniciarDownload() {
  if (MBaixando_.exchange(true)) return;
  MErro_ = false;
  MTempoInicial_ = QDateTime::currentDateTime();
  try {
    ExecutaDownload();
    if (Concluded_) {
      if (MBaixando_ && !MErro_) {
        NotificaStatus(DownloadStatus::Of(Kind::Concluded));
        MBaixando_ = false;
      } else if (!MBaixando_ && !MErro_) {
        NotificaStatus(DownloadStatus::Of(Kind::ConcludedAfterStop));
      }
      NotificaConcluido();
    }
  } catch (const std::exception& e) {
    NotificaStatus(DownloadStatus::Text(ExceptionMessage(e)));
  }
  MBaixando_ = false;
}

} // namespace solvane
