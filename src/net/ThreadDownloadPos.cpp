#include "net/ThreadDownloadPos.h"

#include "net/HttpConnection.h"
#include "net/PartFile.h"
#include "net/WinInetError.h"

#include <QRegularExpression>

#include <chrono>
#include <optional>

namespace solvane {

namespace {

constexpr int kTickMs = 200;
constexpr int kPollMs = 10;
constexpr int kStaleBufferMs = 50;

// The first byte offset of a "bytes first-last/total" Content-Range, -1 when
// the value is not of that form.
qint64 ContentRangeStart(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(value);
  if (!match.hasMatch()) return -1;
  bool ok = false;
  const qint64 first = match.captured(1).toLongLong(&ok);
  return ok ? first : -1;
}

} // namespace

TThreadDownloadPos::~TThreadDownloadPos() {
  FBaixando = false;
  terminated_ = true;
  if (thread_.joinable()) thread_.join();
}

void TThreadDownloadPos::Start() {
  done = kCycle;
  thread_ = std::thread([this] { Execute(); });
}

bool TThreadDownloadPos::SleepWhileWanted(int milliseconds) {
  for (int slept = 0; slept < milliseconds && Wanted(); slept += kPollMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPollMs, milliseconds - slept)));
  return Wanted();
}

void TThreadDownloadPos::WaitToReconnect() {
  iTempoAutoRecon = FTempoAutoRecon;
  while (iTempoAutoRecon > 0 && Wanted()) {
    tryReconnect = true;
    SleepWhileWanted(kTickMs);
    --iTempoAutoRecon;
  }
  tryReconnect = false;
}

void TThreadDownloadPos::Execute() {
  Outcome result = Outcome::Stopped;
  if (StartDelayMs > 0) SleepWhileWanted(StartDelayMs);
  FErro = false;
  iTempoAutoRecon = 0;
  int failuresInARow = 0;
  bool running = true;
  while (running) {
    done = kCycle;
    tryReconnect = false;
    iNumAutoRecon = 1;
    if (terminated_) {
      done = kTerminatedEarly;
      break;
    }
    bool newCycle = false;
    while (running && !newCycle && Wanted()) {
      switch (TryOnce()) {
      case Attempt::Complete:
        done = kSegmentComplete;
        result = Outcome::Complete;
        running = false;
        break;
      case Attempt::Progressed:
        // The server ended the answer early: continue from the part file's
        // length in a new cycle, without the reconnection wait.
        done = kCycleEnded;
        failuresInARow = 0;
        newCycle = true;
        break;
      case Attempt::NotFound:
        result = Outcome::NotFound;
        running = false;
        break;
      case Attempt::RangeIgnored:
        result = Outcome::RangeIgnored;
        running = false;
        break;
      case Attempt::Stopped:
        running = false;
        break;
      case Attempt::Failed:
        if (++failuresInARow >= FNumAutoRecon) {
          result = Outcome::GaveUp;
          running = false;
          break;
        }
        if (FAutoRecon) WaitToReconnect();
        ++iNumAutoRecon;
        break;
      }
    }
    if (running && !SleepWhileWanted(kPollMs)) running = false;
  }
  outcome = result;
  finished_ = true;
  if (OnFinished) OnFinished();
}

TThreadDownloadPos::Attempt TThreadDownloadPos::TryOnce() {
  FErro = false;
  try {
    qint64 onDisk = std::max<qint64>(0, GetFileSizeByName(FileName));
    std::optional<PartFile> file;
    if (onDisk > TotalFile) {
      // Left from a different remote file: this part starts again.
      file.emplace(FileName);
      file->Truncate(0);
      onDisk = 0;
    }
    StartFileByte = onDisk;
    FBytesRecebidos = onDisk;
    if (onDisk == TotalFile) return Attempt::Complete;

    const qint64 offset = StartWebByte + onDisk;
    QStringList headers{QStringLiteral("Range: bytes=%1-").arg(offset), QStringLiteral("Connection: Keep-Alive")};
    if (!Validator.isEmpty()) headers << QStringLiteral("If-Range: ") + Validator;

    bool notFound = false, rangeIgnored = false, segmentComplete = false;
    // Bytes of the segment received, buffered ones included; FBytesRecebidos
    // counts only those already in the part file.
    qint64 received = onDisk;
    const HttpConnection::HeadHandler onHead = [&](const HttpResponseHead& head) {
      const long status = head.StatusCode;
      if (status == 404 || status == 410) {
        notFound = true;
        return false;
      }
      if (status == 200) {
        if (!SinglePart) {
          rangeIgnored = true;
          return false;
        }
        // The whole file from its first byte: this part restarts at 0.
        if (!file) file.emplace(FileName);
        file->Truncate(0);
        StartFileByte = 0;
        FBytesRecebidos = 0;
        received = 0;
        return true;
      }
      if (status != 206 || ContentRangeStart(head.ContentRange) != offset) {
        FErro = true;
        return false;
      }
      if (!file) file.emplace(FileName);
      file->Seek(onDisk);
      return true;
    };
    // On a slow link the buffer would hold bytes for long: they are written
    // once they have waited kStaleBufferMs, also while no data comes.
    auto lastFlush = std::chrono::steady_clock::now();
    const auto store = [&](bool always) {
      const auto now = std::chrono::steady_clock::now();
      if (file && (always || (file->Buffered() > 0 && now - lastFlush >= std::chrono::milliseconds(kStaleBufferMs)))) {
        file->Flush();
        lastFlush = now;
      }
      if (file) FBytesRecebidos = file->Stored();
    };
    const HttpConnection::BodyHandler onBody = [&](const char* data, std::size_t size) {
      if (!Wanted()) return false;
      const qint64 room = TotalFile - received;
      if (static_cast<qint64>(size) >= room) {
        // The Range has no end: keep the segment's bytes, drop the rest.
        file->Write(data, static_cast<std::size_t>(room));
        received = TotalFile;
        store(true);
        segmentComplete = true;
        return false;
      }
      file->Write(data, size);
      received += static_cast<qint64>(size);
      store(false);
      return true;
    };

    HttpOptions options;
    options.TimeoutSeconds = TimeoutSeconds;
    options.KeepGoing = [&] {
      store(false);
      return Wanted();
    };
    HttpConnection connection(options);
    const bool answered = connection.Get(Address.RequestUrl(), headers, onHead, onBody);
    // What arrived before the end, the stop or the failure is kept.
    store(true);
    if (!answered && IsWinInetCode(connection.LastError())) FErro = true;

    if (segmentComplete) return Attempt::Complete;
    if (notFound) return Attempt::NotFound;
    if (rangeIgnored) return Attempt::RangeIgnored;
    if (!Wanted()) return Attempt::Stopped;
    const bool progressed = FBytesRecebidos > StartFileByte;
    if (!FErro && FBytesRecebidos == TotalFile) return Attempt::Complete;
    if (progressed) return Attempt::Progressed;
    FErro = true;
    return Attempt::Failed;
  } catch (const std::exception&) {
    // The part file could not be opened or written: counts as a failed attempt.
    FErro = true;
    return Attempt::Failed;
  }
}

} // namespace solvane
