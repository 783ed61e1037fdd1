#include "net/TThreadDownloadPos.h"

#include "net/ConnectionPool.h"
#include "net/PartFile.h"
#include "net/RangeAnswer.h"
#include "net/WinInetError.h"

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
// A range that may be cut is asked for in pieces, the next one on the same
// connection once the last has arrived: a cut then falls between pieces and
// wastes nothing the server has sent, and servers that limit the rate of
// each answer let a new answer start at full pace. Between two pieces the
// connection idles for one round trip, so a piece lasts a few seconds at the
// connection's pace (PieceSeconds): the idle share stays a few percent.
constexpr qint64 kMaxPieceBytes = 64 << 20;

// Ends the running attempt's hold on its part file, however it ends.
struct ClosesAttempt {
  RangeWriter& writer;
  ~ClosesAttempt() { writer.Close(); }
};

} // namespace

bool LearnedValidator::Agree(const QString& validator) {
  std::lock_guard lock(mutex_);
  if (value_.isEmpty()) value_ = validator;
  return value_ == validator;
}

QString LearnedValidator::Value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

TThreadDownloadPos::~TThreadDownloadPos() {
  FBaixando = false;
  terminated_ = true;
  Wake();  // the worker, destroyed first, joins the thread
}

qint64 TThreadDownloadPos::Length() const { return writer_.Length(); }
qint64 TThreadDownloadPos::Received() const { return writer_.Received(); }
qint64 TThreadDownloadPos::Asked() const { return writer_.Asked(); }

qint64 TThreadDownloadPos::ShrinkTo(qint64 length, bool keepRequest) { return writer_.ShrinkTo(length, keepRequest); }

qint64 TThreadDownloadPos::PieceBytes() const {
  const auto paced = static_cast<qint64>(piecePace_ * PieceSeconds);
  return std::clamp(paced, std::min(MinPieceBytes, kMaxPieceBytes), kMaxPieceBytes);
}

void TThreadDownloadPos::Wake() { writer_.Wake(); }

void TThreadDownloadPos::Start() {
  // What the part file holds counts as received from the start, so that a
  // range is never cut below it.
  writer_.Reset(TotalFile, std::min<qint64>(StartFileByte, TotalFile));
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
  while (iTempoAutoRecon > 0 && Wanted() && !writer_.Done()) {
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
    const ClosesAttempt closes{writer_};
    const qint64 onDisk = writer_.Begin(FileName);
    StartFileByte = onDisk;
    if (onDisk == writer_.Length()) return Attempt::Complete;
    // The request ends where the segment ends, so that a finished segment
    // leaves nothing in flight (a segment cut later stops at its new end).
    // The only range of its file is never cut: it is asked for whole.
    const qint64 asked = writer_.Ask(SinglePart ? writer_.Length() : PieceBytes());
    const auto pieceStarted = std::chrono::steady_clock::now();
    std::optional<Attempt> refused;
    const std::optional<HttpResult> answer = Request(onDisk, asked, refused);
    if (!answer) {
      FErro = true;
      if (!IsWinInetCode(LastError)) LastError = ERROR_INTERNET_CONNECTION_ABORTED;
      return Attempt::OverBudget;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pieceStarted).count();
    return Judge(*answer, onDisk, asked, seconds, refused);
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

bool TThreadDownloadPos::AcceptHead(const HttpResponseHead& head, qint64 offset, std::optional<Attempt>& refused) {
  const RangeAnswer verdict = ClassifyRangeAnswer(head, {offset, FileSize, Validator, SinglePart});
  switch (verdict) {
  case RangeAnswer::NotFound: refused = Attempt::NotFound; return false;
  case RangeAnswer::Refused: refused = Attempt::Failed; return false;
  case RangeAnswer::Changed: refused = Attempt::Changed; return false;
  case RangeAnswer::RangeIgnored: refused = Attempt::RangeIgnored; return false;
  case RangeAnswer::Ranged:
  case RangeAnswer::WholeFile: break;
  }
  if (Validator.isEmpty() && !head.Validator().isEmpty()) {
    // Parts started together on a size the plan gave: the first answer
    // names the version, and a part answered from another is refused.
    if (Learned && !Learned->Agree(head.Validator())) {
      refused = Attempt::Changed;
      return false;
    }
    Validator = head.Validator();
  }
  writer_.Accept(verdict == RangeAnswer::WholeFile);
  return true;
}

std::optional<HttpResult> TThreadDownloadPos::Request(qint64 onDisk, qint64 asked, std::optional<Attempt>& refused) {
  const qint64 offset = StartWebByte + onDisk;
  QStringList headers{QStringLiteral("Range: bytes=%1-%2").arg(offset).arg(StartWebByte + asked - 1),
                      QStringLiteral("Connection: Keep-Alive")};
  if (!Validator.isEmpty()) headers << QStringLiteral("If-Range: ") + Validator;
  const HttpConnection::HeadHandler onHead = [&](const HttpResponseHead& head) {
    return AcceptHead(head, offset, refused);
  };
  const HttpConnection::BodyHandler onBody = [this](const char* data, std::size_t size) {
    return Wanted() && writer_.Write(data, size);
  };
  HttpOptions options;
  options.TimeoutSeconds = TimeoutSeconds;
  options.MinBytesPerSecond = MinBytesPerSecond;
  options.KeepGoing = [this] {
    writer_.Store(false);
    // A segment cut below what this request asks for ends it here; one
    // that ends with the request lets the answer finish.
    return Wanted() && !writer_.CutAndDone();
  };
  if (Connection)
    Connection->SetOptions(options);
  else
    Connection = ConnectionPool::Take(Address.RequestUrl(), options);
  if (RequestBudget && RequestBudget->fetch_sub(1) <= 0) return std::nullopt;
  HttpResult answer;
  {
    // The monitor may wake the request while it runs.
    const RangeWriter::Requesting requesting(writer_, Connection.get());
    answer = Connection->Get(Address.RequestUrl(), headers, onHead, onBody);
  }
  // A request ended early closed its socket: the next one opens a new one.
  if (!answer.Answered()) Connection.reset();
  // What arrived before the end, the stop or the failure is kept.
  writer_.Store(true);
  return answer;
}

TThreadDownloadPos::Attempt TThreadDownloadPos::Judge(const HttpResult& answer, qint64 onDisk, qint64 asked,
                                                      double seconds, const std::optional<Attempt>& refused) {
  const int code = answer.Failed() ? answer.error : 0;
  if (writer_.Completed()) return Attempt::Complete;
  if (refused) {
    if (*refused == Attempt::Failed) {
      FErro = true;
      LastError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    return *refused;
  }
  if (!Wanted()) return Attempt::Stopped;
  // FBytesRecebidos counts only the bytes already in the part file, never
  // less than what was there before this attempt.
  const qint64 stored = FBytesRecebidos;
  if (!IsWinInetCode(code) && stored == writer_.Length()) return Attempt::Complete;
  // An attempt that ran into the time-out or the rate floor failed, whatever
  // it brought: a server that trickles must not keep a part alive forever.
  if (answer.Answered() && stored == asked) {
    if (seconds > 0) piecePace_ = static_cast<double>(asked - onDisk) / seconds;
    return Attempt::Piece;
  }
  const qint64 brought = stored - onDisk;
  const qint64 askedFor = asked - onDisk;
  if (brought > 0 && brought >= std::min(kUsefulBytes, (askedFor + 1) / 2) && code != ERROR_INTERNET_TIMEOUT)
    return Attempt::Progressed;
  FErro = true;
  LastError = IsWinInetCode(code) ? code : ERROR_INTERNET_CONNECTION_ABORTED;
  return Attempt::Failed;
}

} // namespace solvane
