#include "net/TMHttpGetResume.h"

#include "net/ConnectionPool.h"
#include "net/HttpConnection.h"
#include "net/NetError.h"
#include "net/PartFile.h"
#include "net/PartRecord.h"
#include "net/RangeScheduler.h"
#include "net/Reachability.h"
#include "net/WinInetError.h"
#include "util/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>

namespace solvane {

namespace {

using Kind = DownloadStatus::Kind;

constexpr int kMonitorPassMs = 5;
// How long the monitor waits, once a file is whole, for its last answers to end.
constexpr int kAnswersEndMs = 500;
// The pieces of a file read while it arrives: a fraction of what a range lasts.
constexpr double kInOrderPieceSeconds = 1.0;
constexpr qint64 kInOrderMinPieceBytes = 512 << 10;
constexpr int kSpeedSamplePasses = 80;
constexpr int kConnectivityRetryMs = 1000;
// Size probes of one transfer: the first and those after the file changed.
constexpr int kMaxProbes = 3;
// Largest range copied into the join file while others are still fetched
// (some tens of milliseconds of copying).
constexpr qint64 kMaxCopyAheadBytes = 64 << 20;

// Requests one file may take: this many, and one more for every so many bytes.
constexpr qint64 kBaseRequests = 64;
constexpr qint64 kBytesPerExtraRequest = 64 << 10;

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

void TMHttpGetResume::NotificaTakeover(const Takeover& takeover) {
  if (!MOnTakeover) return;
  try {
    MOnTakeover(*this, takeover);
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
    return probe.CheckConnection(ProbeAddress(address)).Answered();
  } catch (const std::exception&) {
    return false;
  }
}

qint64 TMHttpGetResume::ObtemTamanho(const HttpUrl& address, QString& validator) {
  NotificaStatus(DownloadStatus::Of(Kind::CheckingSize));
  HttpOptions options;
  options.TimeoutSeconds = MTimeout;
  options.KeepGoing = [this] { return MBaixando_.load(); };
  const QString url = address.RequestUrl();
  std::unique_ptr<HttpConnection> connection = ConnectionPool::Take(url, options);
  const HttpResult answer = connection->Head(url);
  if (answer.Answered()) ConnectionPool::Give(url, std::move(connection));
  if (answer.Failed()) {
    Reachability::Lost(ProbeAddress(address));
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
  // Only the names part files are given: a file cut into more ranges than
  // the first table has part files beyond ".A05", up to the last range's.
  // A file beside the target that merely looks alike (".A0-1", ".A0100") is
  // not the installer's.
  for (int i = 0; i < kMaxPartFiles; ++i) RemoveFile(PartFileName(target, i));
  RemoveFile(ValidatorFileName(target));
  RemoveFile(JoinFile::NameFor(target));
}

qint64 TMHttpGetResume::BytesInPartFiles(const QString& target, int parts) {
  qint64 onDisk = 0;
  for (int i = 0; i < parts; ++i) onDisk += std::max<qint64>(0, GetFileSizeByName(PartFileName(target, i)));
  return onDisk;
}

PartRanges TMHttpGetResume::PrepareParts(const RemoteFile& remote, int parts) {
  const QString target = MArquivoLocal;
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    throw AppError(QStringLiteral("Cannot create the folder of ") + target);
  // Part files are only ever resumed with the ranges they were made for:
  // resuming six parts as one would fetch the later ranges again and leave
  // their part files behind.
  if (std::optional<PartRanges> recorded =
          ReadPartRecord(ValidatorFileName(target), remote.size, remote.validator, kMaxPartFiles)) {
    // Without a validator nothing tells that the bytes on disk belong to the
    // version the server has now (a file changed to another of the same
    // size): they are kept only when the joined file is checked.
    if (!remote.validator.isEmpty() || BytesInPartFiles(target, static_cast<int>(recorded->size())) == 0)
      return *recorded;
    if (MVerifyAdopted) {
      adopted_ = true;
      return *recorded;
    }
  }
  if (std::optional<PartRanges> adopted = AdoptUnrecordedParts(remote)) {
    adopted_ = true;
    WritePartRecord(ValidatorFileName(target), remote.size, RecordedValidator(remote), *adopted);
    return *adopted;
  }
  // No record, or one for another file or of an unknown form: whatever part
  // files lie here hold bytes of an unknown origin.
  RemovePartFiles(target);
  const bool inOrder = MArrival && parts > 1 && MArrival->Size() == remote.size;
  if (MArrival && !inOrder) MArrival->Abandon();
  const PartRanges ranges = inOrder ? StreamingRanges(remote.size) : FixedRanges(remote.size, parts);
  WritePartRecord(ValidatorFileName(target), remote.size, remote.validator, ranges);
  return ranges;
}

std::optional<PartRanges> TMHttpGetResume::AdoptUnrecordedParts(const RemoteFile& remote) const {
  const QString target = MArquivoLocal;
  // A record that does not fit belongs to another file: its part files go.
  if (QFileInfo::exists(ValidatorFileName(target))) return std::nullopt;
  // Bytes of an unknown origin are taken only when the result can be checked.
  if (!MVerifyAdopted) return std::nullopt;
  if (MExpectedSize > 0 && remote.size != MExpectedSize) return std::nullopt;
  int highest = -1;
  qint64 held = 0;
  for (int i = 0; i < kMaxPartFiles; ++i) {
    const qint64 length = GetFileSizeByName(PartFileName(target, i));
    if (length < 0) continue;
    highest = i;
    held += length;
  }
  if (highest < 0 || held == 0) return std::nullopt;
  // Written without a record, part files come from the fixed table of the
  // file's size, or from one part when the file was fetched on one
  // connection. A lone first part fits both: part 0 starts at byte 0.
  const PartRanges table = FixedRanges(remote.size, PartCount(remote.size));
  PartRanges ranges = table;
  if (highest == 0 && (!multDownload || GetFileSizeByName(PartFileName(target, 0)) > table[0].length))
    ranges = FixedRanges(remote.size, 1);
  if (highest >= static_cast<int>(ranges.size())) return std::nullopt;
  for (int i = 0; i <= highest; ++i)
    if (GetFileSizeByName(PartFileName(target, i)) > ranges[static_cast<std::size_t>(i)].length) return std::nullopt;
  return ranges;
}

QString TMHttpGetResume::RecordedValidator(const RemoteFile& remote) const {
  // Adopted bytes are of no known version: their record never names one.
  if (adopted_) return {};
  if (!remote.validator.isEmpty() || !learned_) return remote.validator;
  return learned_->Value();
}

void TMHttpGetResume::WriteRecord(const QString& target, qint64 size, const QString& validator, int parts) {
  WritePartRecord(ValidatorFileName(target), size, validator, FixedRanges(size, parts));
}

std::unique_ptr<TThreadDownloadPos> TMHttpGetResume::CreatePartThread(const HttpUrl& address,
                                                                      const RemoteFile& remote, int index,
                                                                      const PartRange& range, bool single) {
  auto part = std::make_unique<TThreadDownloadPos>();
  part->FileName = PartFileName(MArquivoLocal, index);
  part->StartWebByte = range.start;
  part->TotalFile = range.length;
  part->FileSize = remote.size;
  part->Address = address;
  part->Validator = remote.validator;
  part->SinglePart = single;
  part->FAutoRecon = MAutoReconectar;
  part->FTempoAutoRecon = MTempoAutoReconectar;
  part->FNumAutoRecon = std::max(1, MVezesAutoReconectar);
  part->StartDelayMs = index > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(kPartStartSpreadMs)) : 0;
  part->TimeoutSeconds = MTimeout;
  part->MinBytesPerSecond = MinBytesPerSecond;
  part->OnFinished = [this] { wakeup_.Notify(); };
  part->RequestBudget = requestBudget_;
  // Probed by the first ranged GETs: the validator their answers name ties
  // the part files to one version (RecordedValidator).
  if (remote.validator.isEmpty()) part->Learned = learned_;
  part->FBaixando = MBaixando_.load();
  return part;
}

void TMHttpGetResume::SampleSpeed(SpeedSample& sample, qint64 bytes) {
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
  if (elapsed != 0 && kilobytes >= 0) MTaxaTransferencia_ = kilobytes / (static_cast<double>(elapsed) / 1000.0);
  sample.bytes = bytes;
}

// One run of the part threads over the ranges of one probed version.
struct TMHttpGetResume::PartsRun {
  using State = TThreadDownloadPos::State;
  // A range and the connection fetching it.
  struct Lane {
    std::unique_ptr<TThreadDownloadPos> thread;
    qint64 bytes = 0;               // in its part file: at the start, or the final count of an ended thread
    State end = State::Created;     // how its last thread ended; Created while none has
    qint64 lastBytes = -1;          // for the stall check: bytes at lastChangeMs
    qint64 lastChangeMs = 0;
    qint64 startMs = 0;             // for the rate: when its thread started, with what it held
    qint64 startBytes = 0;
    qint64 windowMs = 0;            // for the recent pace: where the current window began
    qint64 windowBytes = 0;
    double pace = -1;               // bytes per second over the last whole window; -1 before one
    double previousPace = -1;       // over the window before it
    bool copied = false;            // in the join file
  };

  TMHttpGetResume& owner;
  const HttpUrl& address;
  const RemoteFile& remote;
  PartRanges& ranges;
  // Ranges may be split between connections (a file of one range never is).
  const bool steal;
  // A reader reads the file while it arrives: its bytes are fetched in order.
  const bool inOrder;
  std::vector<Lane> lanes;
  PartsResult result;
  RangeScheduler scheduler;
  // The best pace any connection of this file has kept for a window: what a
  // new connection may be expected to do, also once the fast ones are done.
  double bestPace = 0;
  bool joinFailed = false;
  QString recordedValidator{};  // the one the record names

  bool Running(const Lane& slot) const { return slot.thread != nullptr; }
  bool Pending(std::size_t i) const {
    return !Running(lanes[i]) && lanes[i].end == State::Created && lanes[i].bytes < ranges[i].length;
  }
  int RunningCount() const {
    int running = 0;
    for (const Lane& slot : lanes) running += Running(slot) ? 1 : 0;
    return running;
  }

  void Start(std::size_t i) {
    lanes[i].thread = owner.CreatePartThread(address, remote, static_cast<int>(i), ranges[i], !steal);
    lanes[i].thread->StartFileByte = lanes[i].bytes;
    if (inOrder) {
      // Short pieces let a free connection take over close to the reader.
      lanes[i].thread->PieceSeconds = kInOrderPieceSeconds;
      lanes[i].thread->MinPieceBytes = kInOrderMinPieceBytes;
    }
    lanes[i].lastBytes = -1;
    lanes[i].startMs = SteadyMs();
    lanes[i].startBytes = lanes[i].bytes;
    lanes[i].windowMs = lanes[i].startMs;
    lanes[i].windowBytes = lanes[i].bytes;
    lanes[i].pace = -1;
    lanes[i].previousPace = -1;
    lanes[i].thread->Start();
  }

  // Threads that have ended give their final count and ending.
  void CollectEnded() {
    for (Lane& slot : lanes) {
      if (!Running(slot) || !slot.thread->Finished()) continue;
      TThreadDownloadPos& part = *slot.thread;
      slot.bytes = part.FBytesRecebidos;
      slot.end = part.state;
      if (slot.end == State::Complete)
        bestPace = RangeScheduler::BestPaceAfterCompletion(bestPace, slot.bytes - slot.startBytes,
                                                           SteadyMs() - slot.startMs);
      if (IsWinInetCode(part.LastError)) result.lastError = part.LastError;
      result.notFound = result.notFound || slot.end == State::NotFound;
      result.rangeIgnored = result.rangeIgnored || slot.end == State::RangeIgnored;
      if (slot.end == State::WriteFailed && result.writeFailure.isEmpty()) result.writeFailure = part.WriteFailure;
      result.changed = result.changed || slot.end == State::Changed;
      slot.thread.reset();
    }
  }

  // The snapshot of one lane for the scheduler; updates its stall watch.
  LaneSnapshot Snapshot(std::size_t i, qint64 now) {
    Lane& lane = lanes[i];
    LaneSnapshot shot;
    shot.start = ranges[i].start;
    shot.length = ranges[i].length;
    if (!Running(lane)) {
      shot.phase = Pending(i) ? LaneSnapshot::Phase::Pending : LaneSnapshot::Phase::Ended;
      shot.received = lane.bytes;
      return shot;
    }
    TThreadDownloadPos& part = *lane.thread;
    shot.phase = LaneSnapshot::Phase::Running;
    shot.length = part.Length();
    shot.received = part.Received();
    shot.asked = part.Asked();
    shot.startBytes = lane.startBytes;
    shot.ageMs = now - lane.startMs;
    shot.pace = lane.pace;
    shot.previousPace = lane.previousPace;
    if (shot.received != lane.lastBytes) {
      lane.lastBytes = shot.received;
      lane.lastChangeMs = now;
    }
    shot.stalled = part.tryReconnect() || now - lane.lastChangeMs >= owner.MStallMs;
    return shot;
  }

  SchedulerSnapshot Snapshot(qint64 now) {
    SchedulerSnapshot shot;
    shot.bestPace = bestPace;
    if (inOrder) shot.readerAt = owner.MArrival->ReaderAt();
    shot.lanes.reserve(lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) shot.lanes.push_back(Snapshot(i, now));
    return shot;
  }

  // The recent pace of every running lane, in windows of kPaceWindowMs: a
  // server that sends a burst at the start of an answer does not hide a slow
  // connection for long. The first window opens with the first byte: the
  // handshakes and the first round trip before it are no pace.
  void MeasurePaces(qint64 now) {
    for (Lane& lane : lanes) {
      if (!Running(lane)) continue;
      const qint64 bytes = lane.thread->Received();
      if (lane.pace < 0 && bytes == lane.windowBytes) lane.windowMs = now;
      if (now - lane.windowMs < RangeScheduler::kPaceWindowMs) continue;
      lane.previousPace = lane.pace;
      lane.pace = static_cast<double>(bytes - lane.windowBytes) * 1000.0 / static_cast<double>(now - lane.windowMs);
      lane.windowMs = now;
      lane.windowBytes = bytes;
      bestPace = RangeScheduler::BestPaceAfterWindow(bestPace, lane.pace, now - lane.startMs);
    }
  }

  // Cuts the victim's range and adds a range for its end, which the next
  // decision starts when a connection is free. The range is shortened in
  // memory first (its thread stops there), then the record names both
  // ranges: a kill in between leaves the longer range, which the next run
  // continues from its part file. False when the range could not be
  // shortened (its running request asks for all of it).
  bool Cut(const RangeDecision& decision) {
    const std::size_t victim = decision.lane;
    const PartRange before = ranges[victim];
    const qint64 newLength = lanes[victim].thread->ShrinkTo(decision.length, decision.keepRequest);
    if (newLength >= before.length) return false;
    ranges[victim].length = newLength;
    ranges.push_back({before.start + newLength, before.length - newLength});
    lanes.emplace_back();
    recordedValidator = owner.RecordedValidator(remote);
    WritePartRecord(ValidatorFileName(owner.MArquivoLocal), remote.size, recordedValidator, ranges);
    owner.NotificaTakeover({before, newLength, decision.cause, decision.keepRequest});
    return true;
  }

  // Keeps up to kMaxParts connections busy, as the scheduler decides.
  void Schedule() {
    const qint64 now = SteadyMs();
    MeasurePaces(now);
    // Every step starts a pending range or adds one: bounded by the ranges.
    for (int step = 0; step <= 2 * kMaxPartFiles; ++step) {
      const RangeDecision decision = scheduler.Next(Snapshot(now));
      if (decision.kind == RangeDecision::Kind::Wait) return;
      if (decision.kind == RangeDecision::Kind::Start)
        Start(decision.lane);
      else if (!Cut(decision))
        return;
    }
  }

  // What each range's part file holds now.
  std::vector<qint64> OnDisk() const {
    std::vector<qint64> held;
    for (const Lane& slot : lanes) held.push_back(Running(slot) ? slot.thread->FBytesRecebidos.load() : slot.bytes);
    return held;
  }

  // Once an answer named the version of a file that had no probe of its own,
  // the record names it too: a later run resumes the part files only then.
  void RecordLearnedValidator() {
    const QString validator = owner.RecordedValidator(remote);
    if (validator == recordedValidator) return;
    recordedValidator = validator;
    WritePartRecord(ValidatorFileName(owner.MArquivoLocal), remote.size, validator, ranges);
  }

  qint64 Bytes() const {
    qint64 bytes = 0;
    for (const Lane& slot : lanes) bytes += Running(slot) ? slot.thread->FBytesRecebidos.load() : slot.bytes;
    return bytes;
  }

  // "08:" while every range either waits to reconnect or is complete.
  void ReportWaiting() {
    int firstWaiting = -1;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const Lane& slot = lanes[i];
      const bool waits = Running(slot) && slot.thread->tryReconnect();
      const bool complete = Running(slot) ? slot.thread->state == State::Complete && !slot.thread->FErro
                                          : slot.end == State::Complete || slot.bytes >= ranges[i].length;
      if (!waits && !complete) return;
      if (waits && firstWaiting < 0) firstWaiting = static_cast<int>(i);
    }
    if (firstWaiting < 0) return;
    // Sent when the remaining seconds change, not on every pass.
    const DownloadStatus wait = DownloadStatus::Waiting(lanes[firstWaiting].thread->iTempoAutoRecon / 5);
    if (wait.Text() != owner.Status_) owner.NotificaStatus(wait);
  }

  // A range that is complete goes into the join file, one per pass, so that
  // little is left to copy when the last one ends. The copy runs on the
  // monitor's thread: a range too large to copy within a few passes waits
  // for the join at the end. A file of one range needs no join: its part
  // file becomes the target.
  void CopyCompleteRanges() {
    if (!steal || joinFailed) return;
    const QString& target = owner.MArquivoLocal;
    try {
      for (std::size_t i = 0; i < lanes.size(); ++i) {
        Lane& lane = lanes[i];
        if (lane.copied || Running(lane) || lane.bytes < ranges[i].length || ranges[i].length > kMaxCopyAheadBytes)
          continue;
        const QString part = PartFileName(target, static_cast<int>(i));
        if (ranges[i].length > 0 && GetFileSizeByName(part) != ranges[i].length) continue;
        if (!result.join) result.join = std::make_unique<JoinFile>(target);
        if (ranges[i].length > 0) result.join->CopyIn(part, ranges[i].start);
        lane.copied = true;
        return;
      }
    } catch (const std::exception&) {
      // The join at the end copies everything again, and reports what fails.
      joinFailed = true;
      result.join.reset();
      QFile::remove(JoinFile::NameFor(target));
    }
  }

  void WindDown() {
    // Every part still running stops; the destructors wait for them.
    for (Lane& slot : lanes)
      if (slot.thread) {
        slot.thread->FBaixando = false;
        slot.thread->Wake();
      }
    for (Lane& slot : lanes) slot.thread.reset();
  }
};

TMHttpGetResume::PartsResult TMHttpGetResume::RunParts(const HttpUrl& address, const RemoteFile& remote,
                                                       PartRanges& ranges) {
  const bool steal = ranges.size() > 1;
  const bool inOrder = steal && MArrival && !MArrival->Abandoned();
  // A record of an in-order fetch resumed for no reader keeps its room for takeovers.
  const bool manyRanges = inOrder || ranges.size() > static_cast<std::size_t>(kMaxRanges);
  PartsRun run{*this,  address, remote, ranges, steal, inOrder, {}, {},
               RangeScheduler({kMaxParts, manyRanges ? kMaxPartFiles : kMaxRanges, steal})};
  if (inOrder) run.scheduler.SetStartRule(RangeScheduler::InFileOrder(remote.size - kStreamTailBytes));
  run.lanes.resize(ranges.size());
  run.recordedValidator = RecordedValidator(remote);
  qint64 resumedTotal = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    qint64 resumed = std::max<qint64>(0, GetFileSizeByName(PartFileName(MArquivoLocal, static_cast<int>(i))));
    if (resumed > ranges[i].length) resumed = 0;  // the thread restarts such a part
    run.lanes[i].bytes = resumed;
    resumedTotal += resumed;
  }
  // Ranges complete on disk need no connection.
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (run.lanes[i].bytes == ranges[i].length) run.lanes[i].end = TThreadDownloadPos::State::Complete;
  run.Schedule();
  NotificaStatus(DownloadStatus::Of(resumedTotal > 0 ? Kind::Resuming : Kind::Starting));

  SpeedSample sample{0, 0, SteadyMs()};
  for (;;) {
    wakeup_.WaitFor(kMonitorPassMs);
    // Threads that have ended first, so that the count below includes their
    // last bytes: counting first could end the loop one pass late with a
    // stale total although every part is complete.
    run.CollectEnded();
    for (auto& slot : run.lanes)
      if (slot.thread) slot.thread->FBaixando = MBaixando_.load();
    const PartsResult& result = run.result;
    const bool refused = result.notFound || result.changed || result.rangeIgnored || !result.writeFailure.isEmpty();
    if (!refused) run.RecordLearnedValidator();
    if (!refused && MBaixando_) {
      run.Schedule();
      run.CopyCompleteRanges();
    }
    if (MArrival) MArrival->Update(ranges, run.OnDisk());
    const qint64 bytes = run.Bytes();
    MBytesRecebidos_ = bytes;
    run.ReportWaiting();
    MTotalRecebido_ = bytes;
    MTempoDownload_ = static_cast<double>(MTempoInicial_.msecsTo(QDateTime::currentDateTime()) % 86400000) / 1000.0;
    SampleSpeed(sample, bytes);
    NotificaProgresso(bytes);
    run.result.bytes = bytes;
    if (refused || bytes >= remote.size || !MBaixando_ || run.RunningCount() == 0) break;
  }
  // With every byte in, the last answers end on their own, so that their
  // connections stay open for the next file: one stopped while its library
  // still finishes the answer is closed. A server that holds an answer open
  // past its last byte is waited for briefly.
  if (run.result.bytes >= remote.size && MBaixando_)
    for (const qint64 until = SteadyMs() + kAnswersEndMs; run.RunningCount() > 0 && SteadyMs() < until;) {
      wakeup_.WaitFor(kMonitorPassMs);
      run.CollectEnded();
    }
  run.WindDown();
  // A part stopped just after its first answer may have named the version.
  if (!run.result.changed && !run.result.notFound) run.RecordLearnedValidator();
  for (const auto& lane : run.lanes) run.result.copied.push_back(lane.copied ? 1 : 0);
  return std::move(run.result);
}

bool TMHttpGetResume::ProbeRemoteFile(const HttpUrl& address, RemoteFile& remote, bool fromPlan) {
  const QString probed = ProbeAddress(address);
  for (int tries = 1;; ++tries) {
    if (!MBaixando_) return false;
    // A server this run has reached needs no check: the requests themselves
    // tell when it is lost.
    if (Reachability::Known(probed) || ProbeConnectivity(address)) break;
    if (MConnectivityTries > 0 && tries >= MConnectivityTries) {
      VerificaErroInternet(ERROR_INTERNET_CANNOT_CONNECT);
      return false;
    }
    NotificaStatus(DownloadStatus::Of(Kind::Starting));
    if (!SleepWhileRunning(kConnectivityRetryMs)) return false;
  }
  if (fromPlan) {
    NotificaStatus(DownloadStatus::Of(Kind::CheckingSize));
    remote.size = MExpectedSize;
    MTamanhoArquivo_ = remote.size;
    return MBaixando_.load();
  }
  remote.size = ObtemTamanho(address, remote.validator);
  MTamanhoArquivo_ = remote.size;
  if (!MErro_ && MBaixando_) Reachability::Reached(probed);
  return MBaixando_ && !MErro_;
}

QString TMHttpGetResume::ProbeAddress(const HttpUrl& address) const {
  return MProbeURL.isEmpty() ? address.RequestUrl() : MProbeURL;
}

QStringList TMHttpGetResume::PartFilesInOrder(const QString& target, const PartRanges& ranges) {
  std::vector<int> order(ranges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return ranges[a].start < ranges[b].start; });
  QStringList files;
  // A range given up whole before it brought a byte has no part file.
  for (int i : order)
    if (ranges[i].length > 0) files << PartFileName(target, i);
  return files;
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
  // However its connections end, a file is asked for in a bounded number of
  // requests, growing with its size: a server that cuts every answer short
  // ends the transfer with its error instead of a storm of requests.
  requestBudget_ = std::make_shared<std::atomic<qint64>>(kBaseRequests + remote.size / kBytesPerExtraRequest);
  learned_ = std::make_shared<LearnedValidator>();
  PartRanges ranges = PrepareParts(remote, multDownload ? PartCount(remote.size) : 1);
  PartsResult result = RunParts(address, remote, ranges);
  if (result.rangeIgnored && MBaixando_) {
    // The server ignores Range: one part from offset 0 still works.
    const QString first = PartFileName(target, 0);
    const QString kept = target + QStringLiteral(".A0-first");
    // Only the first range's bytes start at offset 0; the rest go.
    if (MArrival) MArrival->Abandon();
    result.join.reset();
    QFile::rename(first, kept);
    RemovePartFiles(target);
    QFile::rename(kept, first);
    ranges = FixedRanges(remote.size, 1);
    WritePartRecord(ValidatorFileName(target), remote.size, RecordedValidator(remote), ranges);
    result = RunParts(address, remote, ranges);
  }
  lastPartError_ = result.lastError;
  if (!result.writeFailure.isEmpty()) throw WriteError(result.writeFailure, 0);
  if (result.notFound) return Ending::NotFound;
  if (result.changed) return Ending::Changed;
  if (result.bytes >= remote.size && BytesInPartFiles(target, static_cast<int>(ranges.size())) == remote.size) {
    if (result.join) {
      for (std::size_t i = 0; i < ranges.size(); ++i)
        if (!result.copied[i] && ranges[i].length > 0)
          result.join->CopyIn(PartFileName(target, static_cast<int>(i)), ranges[i].start);
      result.join->RenameTo(target);
    } else {
      JoinPartFiles(PartFilesInOrder(target, ranges), target);
    }
    if (MArrival) MArrival->Joined();
    RemovePartFiles(target);
    return Ending::Joined;
  }
  // The join file only holds copies: the part files are what a next run
  // resumes from.
  result.join.reset();
  RemoveFile(JoinFile::NameFor(target));
  if (!MBaixando_) return Ending::Stopped;
  return Ending::Failed;
}

void TMHttpGetResume::ExecutaDownload() {
  Concluded_ = false;
  MBytesRecebidos_ = 0;
  MTotalRecebido_ = 0;
  MTamanhoArquivo_ = 0;
  MTaxaTransferencia_ = 0;
  lastPartError_ = 0;
  adopted_ = false;
  MWriteError_.clear();
  try {
    HttpUrl address;
    if (!SeparaURL(address)) return;
    // A file that changes while it is fetched is probed again, a bounded
    // number of times: a server whose answers never agree must not keep the
    // transfer going forever.
    for (int probe = 1;; ++probe) {
      RemoteFile remote;
      // Part files to resume need the server's validator first, and those
      // without a record its size: the plan's is the one they are checked by.
      const bool fromPlan = probe == 1 && MExpectedSize > 0 && !QFileInfo::exists(ValidatorFileName(MArquivoLocal)) &&
                            BytesInPartFiles(MArquivoLocal, kMaxPartFiles) == 0;
      if (!ProbeRemoteFile(address, remote, fromPlan)) {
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
        if (adopted_ && MVerifyAdopted && !MVerifyAdopted(MArquivoLocal)) {
          // Bytes from part files without a record that do not make the
          // file: it is fetched again from its first byte.
          adopted_ = false;
          if (MArrival) MArrival->Abandon();
          RemoveFile(MArquivoLocal);
          continue;
        }
        Reachability::Reached(ProbeAddress(address));
        Concluded_ = true;
        return;
      case Ending::Stopped:
        NotificaStatus(DownloadStatus::Of(Kind::Paused));
        return;
      case Ending::NotFound:
        if (MArrival) MArrival->Abandon();
        RemovePartFiles(MArquivoLocal);
        VerificaErroInternet(ERROR_HTTP_HEADER_NOT_FOUND);
        return;
      case Ending::Changed:
        // The part files hold bytes of a version the server no longer has.
        if (MArrival) MArrival->Abandon();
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
        if (BytesInPartFiles(MArquivoLocal, kMaxPartFiles) == 0) RemovePartFiles(MArquivoLocal);
        Reachability::Lost(ProbeAddress(address));
        VerificaErroInternet(IsWinInetCode(lastPartError_) ? lastPartError_ : ERROR_INTERNET_CONNECTION_ABORTED);
        return;
      }
    }
  } catch (const WriteError& e) {
    // The drive takes no more: the part files stay as they are for a later
    // run, the join file (copies only) goes.
    MWriteError_ = ExceptionMessage(e);
    RemoveFile(JoinFile::NameFor(MArquivoLocal));
    NotificaStatus(DownloadStatus::Text(MWriteError_));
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
  if (MArrival) MArrival->End();
  MBaixando_ = false;
}

} // namespace solvane
