#include "net/TThreadDownloadPos.h"

#include "net/ConnectionPool.h"
#include "net/PartFile.h"
#include "net/WinInetError.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace solvane {

namespace {

constexpr int kTickMs = 200;
// An answer cut before it brought this much, or half of what it asked for,
// counts as a failed attempt, not as progress: a server that closes every
// answer after a few bytes must not keep a part asking for ever. Half of a
// small ask (a tiny file, the end of a range) is progress: what is left
// halves with every such answer.
constexpr qint64 kUsefulBytes = 16 << 10;
constexpr int kPollMs = 10;
constexpr int kStaleBufferMs = 50;
// A range that may be cut is asked for in pieces, the next one on the same
// connection once the last has arrived: a cut then falls between pieces and
// wastes nothing the server has sent, and servers that limit the rate of
// each answer let a new answer start at full pace. Between two pieces the
// connection idles for one round trip, so a piece lasts about kPieceSeconds
// at the connection's pace: the idle share stays a few percent.
constexpr qint64 kMinPieceBytes = 2 << 20;
constexpr qint64 kMaxPieceBytes = 64 << 20;
constexpr double kPieceSeconds = 4.0;

struct ContentRangeValue {
  qint64 first = -1;
  qint64 total = -1;  // -1 for "*"
};

// A "bytes first-last/total" Content-Range; nullopt when the value is not of
// that form.
std::optional<ContentRangeValue> ParseContentRange(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(value);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  ContentRangeValue range;
  range.first = match.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  if (match.captured(3) != QLatin1String("*")) {
    range.total = match.captured(3).toLongLong(&ok);
    if (!ok) return std::nullopt;
  }
  return range;
}

} // namespace

TThreadDownloadPos::~TThreadDownloadPos() {
  FBaixando = false;
  terminated_ = true;
  Wake();  // the worker, destroyed first, joins the thread
}

std::uint8_t TThreadDownloadPos::DoneCode(State state, bool noted) {
  switch (state) {
  case State::Created: return 0;
  case State::CycleEnded: return 2;
  case State::Complete: return noted ? 100 : 3;
  case State::StoppedEarly: return 4;
  case State::Fetching:
  case State::Waiting:
  case State::Stopped:
  case State::GaveUp:
  case State::NotFound:
  case State::RangeIgnored:
  case State::Changed:
  case State::WriteFailed: return 1;
  }
  return 1;
}

qint64 TThreadDownloadPos::Length() const {
  std::lock_guard lock(rangeMutex_);
  return length_;
}

qint64 TThreadDownloadPos::Received() const {
  std::lock_guard lock(rangeMutex_);
  return received_;
}

qint64 TThreadDownloadPos::Asked() const {
  std::lock_guard lock(rangeMutex_);
  return asked_;
}

qint64 TThreadDownloadPos::ShrinkTo(qint64 length, bool keepRequest) {
  std::lock_guard lock(rangeMutex_);
  length_ = std::min(length_, std::max({length, received_, keepRequest ? asked_ : qint64(0)}));
  if (requesting_ != nullptr) requesting_->Wake();
  return length_;
}

qint64 TThreadDownloadPos::PieceBytes() const {
  const auto paced = static_cast<qint64>(piecePace_ * kPieceSeconds);
  return std::clamp(paced, kMinPieceBytes, kMaxPieceBytes);
}

void TThreadDownloadPos::Wake() {
  std::lock_guard lock(rangeMutex_);
  if (requesting_ != nullptr) requesting_->Wake();
}

void TThreadDownloadPos::Start() {
  {
    std::lock_guard lock(rangeMutex_);
    length_ = TotalFile;
    // What the part file holds counts as received from the start, so that a
    // range is never cut below it.
    received_ = std::min<qint64>(StartFileByte, TotalFile);
  }
  state = State::Fetching;
  thread_.start([this] { Execute(); });
}

bool TThreadDownloadPos::SleepWhileWanted(int milliseconds) {
  for (int slept = 0; slept < milliseconds && Wanted(); slept += kPollMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPollMs, milliseconds - slept)));
  return Wanted();
}

void TThreadDownloadPos::WaitToReconnect() {
  iTempoAutoRecon = FTempoAutoRecon;
  while (iTempoAutoRecon > 0 && Wanted() && !RangeDone()) {
    state = State::Waiting;
    SleepWhileWanted(kTickMs);
    --iTempoAutoRecon;
  }
  state = State::Fetching;
}

void TThreadDownloadPos::Execute() {
  if (StartDelayMs > 0) SleepWhileWanted(StartDelayMs);
  FErro = false;
  iTempoAutoRecon = 0;
  state = terminated_ ? State::StoppedEarly : RunCycles();
  finished_ = true;
  // Only a connection whose last answer arrived whole is still held.
  if (Connection) ConnectionPool::Give(Address.RequestUrl(), std::move(Connection));
  if (OnFinished) OnFinished();
}

TThreadDownloadPos::State TThreadDownloadPos::RunCycles() {
  int failuresInARow = 0;
  for (;;) {
    state = State::Fetching;
    iNumAutoRecon = 1;
    bool newCycle = false;
    while (!newCycle) {
      if (!Wanted()) return State::Stopped;
      switch (TryOnce()) {
      case Attempt::Complete: return State::Complete;
      case Attempt::NotFound: return State::NotFound;
      case Attempt::RangeIgnored: return State::RangeIgnored;
      case Attempt::Changed: return State::Changed;
      case Attempt::Stopped: return State::Stopped;
      case Attempt::OverBudget: return State::GaveUp;
      case Attempt::WriteFailed: return State::WriteFailed;
      case Attempt::Piece:
        // A whole answer for one piece of the segment: the next piece follows
        // at once on the same connection.
        failuresInARow = 0;
        break;
      case Attempt::Progressed:
        // The server ended the answer early: continue from the part file's
        // length in a new cycle, without the reconnection wait.
        state = State::CycleEnded;
        failuresInARow = 0;
        newCycle = true;
        break;
      case Attempt::Failed:
        if (++failuresInARow >= FNumAutoRecon) return State::GaveUp;
        if (FAutoRecon) WaitToReconnect();
        ++iNumAutoRecon;
        break;
      }
    }
    if (!SleepWhileWanted(kPollMs)) return State::Stopped;
  }
}

TThreadDownloadPos::Attempt TThreadDownloadPos::TryOnce() {
  FErro = false;
  try {
    qint64 onDisk = std::max<qint64>(0, GetFileSizeByName(FileName));
    std::optional<PartFile> file;
    if (onDisk > Length()) {
      // Left from a different remote file: this part starts again.
      file.emplace(FileName);
      file->Truncate(0);
      onDisk = 0;
    }
    StartFileByte = onDisk;
    FBytesRecebidos = onDisk;
    {
      std::lock_guard lock(rangeMutex_);
      received_ = onDisk;
    }
    if (onDisk == Length()) return Attempt::Complete;

    const qint64 offset = StartWebByte + onDisk;
    // The request ends where the segment ends, so that a finished segment
    // leaves nothing in flight (a segment cut later stops at its new end).
    // The only range of its file is never cut: it is asked for whole.
    const qint64 piece = SinglePart ? Length() : PieceBytes();
    const qint64 last = std::min(StartWebByte + Length(), offset + piece) - 1;
    {
      std::lock_guard lock(rangeMutex_);
      asked_ = last + 1 - StartWebByte;
    }
    const auto pieceStarted = std::chrono::steady_clock::now();
    QStringList headers{QStringLiteral("Range: bytes=%1-%2").arg(offset).arg(last),
                        QStringLiteral("Connection: Keep-Alive")};
    if (!Validator.isEmpty()) headers << QStringLiteral("If-Range: ") + Validator;

    // Set by the head handler when the answer is refused.
    std::optional<Attempt> refused;
    bool segmentComplete = false;
    // received_ counts the bytes of the segment received, buffered ones
    // included; FBytesRecebidos counts only those already in the part file,
    // and never less than what was there before this attempt.
    const HttpConnection::HeadHandler onHead = [&](const HttpResponseHead& head) {
      const long status = head.StatusCode;
      if (status == 404 || status == 410) {
        refused = Attempt::NotFound;
        return false;
      }
      // Only the file's own bytes of the probed version may reach a part file.
      if (head.Encoded() || (status != 200 && status != 206)) {
        refused = Attempt::Failed;
        return false;
      }
      if (!Validator.isEmpty() && !head.Validator().isEmpty() && head.Validator() != Validator) {
        refused = Attempt::Changed;
        return false;
      }
      const auto learnValidator = [&] {
        if (!Validator.isEmpty() || head.Validator().isEmpty()) return;
        Validator = head.Validator();
        if (OnValidator) OnValidator(Validator);
      };
      if (status == 200) {
        if (head.ContentLength < 0) {
          refused = Attempt::Failed;
          return false;
        }
        if (head.ContentLength != FileSize) {
          refused = Attempt::Changed;
          return false;
        }
        if (!SinglePart) {
          refused = Attempt::RangeIgnored;
          return false;
        }
        // The whole file from its first byte: the part file is written over
        // from 0, and only bytes beyond its old length are new.
        learnValidator();
        if (!file) file.emplace(FileName);
        file->Seek(0);
        std::lock_guard lock(rangeMutex_);
        received_ = 0;
        return true;
      }
      const std::optional<ContentRangeValue> range = ParseContentRange(head.ContentRange);
      if (!range || range->first != offset) {
        refused = Attempt::Failed;
        return false;
      }
      if (range->total != FileSize) {
        refused = Attempt::Changed;
        return false;
      }
      learnValidator();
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
      if (file) FBytesRecebidos = std::max(onDisk, file->Stored());
    };
    const HttpConnection::BodyHandler onBody = [&](const char* data, std::size_t size) {
      if (!Wanted()) return false;
      bool answerEndsHere = false;
      {
        // The segment may shrink at any time (another connection takes its
        // end over): nothing past its length is ever written.
        std::lock_guard lock(rangeMutex_);
        const qint64 room = length_ - received_;
        const std::size_t taken = static_cast<std::size_t>(std::max<qint64>(0, std::min<qint64>(room, static_cast<qint64>(size))));
        file->Write(data, taken);
        received_ += static_cast<qint64>(taken);
        segmentComplete = received_ >= length_;
        // Bytes past the segment (a 200, or a segment cut since the request)
        // end the answer here; an answer that ends with the segment is read
        // to its end, which keeps its connection open for the next range.
        answerEndsHere = taken == size && StartWebByte + length_ - 1 == last;
      }
      if (!segmentComplete) {
        store(false);
        return true;
      }
      store(true);
      return answerEndsHere;
    };

    HttpOptions options;
    options.TimeoutSeconds = TimeoutSeconds;
    options.MinBytesPerSecond = MinBytesPerSecond;
    options.KeepGoing = [&] {
      store(false);
      // A segment cut below what this request asks for ends it here; one
      // that ends with the request lets the answer finish.
      std::lock_guard lock(rangeMutex_);
      const bool cutAndDone = received_ >= length_ && StartWebByte + length_ - 1 != last;
      return Wanted() && !cutAndDone;
    };
    if (Connection)
      Connection->SetOptions(options);
    else
      Connection = ConnectionPool::Take(Address.RequestUrl(), options);
    // The monitor may wake the request while it runs: the connection is
    // known to it for that time only, also when the request throws.
    struct Requesting {
      TThreadDownloadPos& part;
      Requesting(TThreadDownloadPos& p, HttpConnection* connection) : part(p) {
        std::lock_guard lock(part.rangeMutex_);
        part.requesting_ = connection;
      }
      ~Requesting() {
        std::lock_guard lock(part.rangeMutex_);
        part.requesting_ = nullptr;
      }
      Requesting(const Requesting&) = delete;
      Requesting& operator=(const Requesting&) = delete;
    };
    if (RequestBudget && RequestBudget->fetch_sub(1) <= 0) {
      FErro = true;
      if (!IsWinInetCode(LastError)) LastError = ERROR_INTERNET_CONNECTION_ABORTED;
      return Attempt::OverBudget;
    }
    HttpResult answer;
    {
      const Requesting requesting(*this, Connection.get());
      answer = Connection->Get(Address.RequestUrl(), headers, onHead, onBody);
    }
    // A request ended early closed its socket: the next one opens a new one.
    if (!answer.Answered()) Connection.reset();
    // What arrived before the end, the stop or the failure is kept.
    store(true);
    const int code = answer.Failed() ? answer.error : 0;

    if (segmentComplete) return Attempt::Complete;
    if (refused) {
      if (*refused == Attempt::Failed) {
        FErro = true;
        LastError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      }
      return *refused;
    }
    if (!Wanted()) return Attempt::Stopped;
    if (!IsWinInetCode(code) && FBytesRecebidos == Length()) return Attempt::Complete;
    // An attempt that ran into the time-out or the rate floor failed, whatever
    // it brought: a server that trickles must not keep a part alive forever.
    if (answer.Answered() && FBytesRecebidos == last - StartWebByte + 1) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - pieceStarted).count();
      if (seconds > 0) piecePace_ = static_cast<double>(last + 1 - offset) / seconds;
      return Attempt::Piece;
    }
    const qint64 brought = FBytesRecebidos - onDisk;
    const qint64 askedFor = last + 1 - offset;
    if (brought > 0 && brought >= std::min(kUsefulBytes, (askedFor + 1) / 2) && code != ERROR_INTERNET_TIMEOUT)
      return Attempt::Progressed;
    FErro = true;
    LastError = IsWinInetCode(code) ? code : ERROR_INTERNET_CONNECTION_ABORTED;
    return Attempt::Failed;
  } catch (const WriteError& e) {
    // A full or failing drive: trying again cannot help, the part ends here
    // with what its file holds.
    WriteFailure = ExceptionMessage(e);
    return Attempt::WriteFailed;
  } catch (const std::exception&) {
    FErro = true;
    LastError = ERROR_INTERNET_INTERNAL_ERROR;
    return Attempt::Failed;
  }
}

} // namespace solvane
