#include "net/RangeScheduler.h"

#include <algorithm>
#include <utility>

namespace solvane {

namespace {

using Phase = LaneSnapshot::Phase;
using Kind = RangeDecision::Kind;
using Cause = RangeDecision::Cause;

// The cuts made for a reader leave this many ranges for the takeovers of
// stalled and slow connections.
constexpr int kKeptForTakeovers = 16;
// A range is cut only when it would need longer than this for what it has
// left: a cut costs a request, and whatever is in flight beyond the cut.
constexpr qint64 kMinSplitGainMs = 300;
// What a fast connection has on its way is large: bytes the server has sent
// past a cut are wasted, so a fast one is cut only when it still needs long.
constexpr double kFastBytesPerSecond = 16.0 * 1024 * 1024;
constexpr qint64 kFastSplitGainMs = 2000;
// A connection at less than a third of the best pace a connection of the
// file has kept is slow: connections to one server differ (routes, cache
// nodes, congestion), and a new one is likely to do better.
constexpr int kSlowFraction = 3;
// A slow connection given up whole still finishes its running request when
// that takes at most this long at its pace.
constexpr double kKeepRequestSeconds = 5.0;
// A connection whose pace still grows this much from one window to the next
// is in TCP slow start, which on a long round trip, after a handshake and
// behind a full queue lasts several windows: it brings less than it will,
// and a new connection in its place would only start that climb again.
constexpr double kStillClimbing = 1.25;

// Whether the lane's connection has left slow start: two whole windows, the
// last no longer well above the one before.
bool PastSlowStart(const LaneSnapshot& lane) {
  return lane.previousPace >= 0 && lane.pace >= 0 && lane.pace < lane.previousPace * kStillClimbing;
}

// Milliseconds the lane needs for what it has left at its rate so far.
qint64 TimeLeftMs(const LaneSnapshot& lane) {
  const qint64 elapsed = std::max<qint64>(1, lane.ageMs);
  const qint64 fetched = std::max<qint64>(1, lane.received - lane.startBytes);
  return static_cast<qint64>(static_cast<double>(lane.Left()) * static_cast<double>(elapsed) /
                             static_cast<double>(fetched));
}

int CountIn(const std::vector<LaneSnapshot>& lanes, Phase phase) {
  return static_cast<int>(std::count_if(lanes.begin(), lanes.end(), [phase](const LaneSnapshot& lane) {
    return lane.phase == phase;
  }));
}

} // namespace

double RangeScheduler::BestPaceAfterWindow(double best, double windowPace, qint64 ageMs) {
  return ageMs >= kJudgeAfterMs ? std::max(best, windowPace) : best;
}

double RangeScheduler::BestPaceAfterCompletion(double best, qint64 bytes, qint64 elapsedMs) {
  if (elapsedMs <= 0 || bytes < kMinStealBytes) return best;
  return std::max(best, static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs));
}

RangeScheduler::StartRule RangeScheduler::InFileOrder(qint64 firstFrom) {
  return [firstFrom](const std::vector<LaneSnapshot>& lanes) {
    const auto before = [firstFrom](const LaneSnapshot& a, const LaneSnapshot& b) {
      return std::pair(a.start < firstFrom, a.start) < std::pair(b.start < firstFrom, b.start);
    };
    std::size_t chosen = lanes.size();
    for (std::size_t i = 0; i < lanes.size(); ++i)
      if (lanes[i].phase == Phase::Pending && (chosen == lanes.size() || before(lanes[i], lanes[chosen]))) chosen = i;
    return chosen;
  };
}

RangeDecision RangeScheduler::Next(const SchedulerSnapshot& snapshot) const {
  const std::vector<LaneSnapshot>& lanes = snapshot.lanes;
  const int running = CountIn(lanes, Phase::Running);
  const bool anyPending = CountIn(lanes, Phase::Pending) > 0;
  const bool mayCut = limits_.splits && static_cast<int>(lanes.size()) < limits_.ranges;
  const bool mayCutForReader = limits_.splits && static_cast<int>(lanes.size()) + kKeptForTakeovers < limits_.ranges;
  if (running < limits_.connections && mayCutForReader && snapshot.readerAt >= 0) {
    const RangeDecision needed = PickForReader(snapshot);
    if (needed.kind != Kind::Wait) return needed;
  }
  if (anyPending && running < limits_.connections) return {Kind::Start, Cause::None, PickStart(lanes), 0, false};
  if (!mayCut) return {};
  // With every connection busy only a range given up whole is cut, and only
  // while no range waits for a connection already.
  const bool full = running >= limits_.connections;
  if (full && anyPending) return {};
  const RangeDecision victim = PickVictim(snapshot);
  if (full && victim.kind != Kind::GiveUp) return {};
  return victim;
}

std::size_t RangeScheduler::PickStart(const std::vector<LaneSnapshot>& lanes) const {
  if (startRule_) {
    const std::size_t chosen = startRule_(lanes);
    if (chosen < lanes.size() && lanes[chosen].phase == Phase::Pending) return chosen;
  }
  for (std::size_t i = 0; i < lanes.size(); ++i)
    if (lanes[i].phase == Phase::Pending) return i;
  return 0;
}

// The share of what a range has left that its connection keeps when a free
// one takes over the rest: as much as it fetches while the new one, expected
// at the best pace seen, fetches the rest. A connection not yet measured
// counts as slow.
double RangeScheduler::KeptShare(const LaneSnapshot& lane, double bestPace) {
  if (bestPace <= 0) return 0.5;
  const double own = lane.pace >= 0 ? lane.pace : bestPace / kSlowFraction;
  return std::clamp(own / (own + bestPace), 0.1, 0.5);
}

RangeDecision RangeScheduler::PickForReader(const SchedulerSnapshot& snapshot) {
  // The range holding the first byte the reader lacks, at or after it.
  const std::vector<LaneSnapshot>& lanes = snapshot.lanes;
  std::size_t first = lanes.size();
  qint64 firstGap = 0;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const LaneSnapshot& lane = lanes[i];
    if (lane.phase == Phase::Ended || lane.Left() <= 0 || lane.start + lane.length <= snapshot.readerAt) continue;
    const qint64 gap = std::max(lane.start + lane.received, snapshot.readerAt);
    if (first == lanes.size() || gap < firstGap) {
      first = i;
      firstGap = gap;
    }
  }
  // A pending range that holds it starts next anyway; a connection that has
  // brought nothing yet has no rate to judge by.
  if (first == lanes.size() || lanes[first].phase != Phase::Running) return {};
  const LaneSnapshot& lane = lanes[first];
  // A silent connection holds the reader up for as long as it stays silent:
  // the free one takes all it has left, whatever waits behind it.
  if (lane.stalled) return {Kind::GiveUp, Cause::Stalled, first, 0, false};
  // When the bytes right after it wait for a connection (its far part, just
  // split off), the free connection takes those.
  const qint64 end = lane.start + lane.length;
  if (std::any_of(lanes.begin(), lanes.end(),
                  [end](const LaneSnapshot& other) { return other.phase == Phase::Pending && other.start == end; }))
    return {};
  if (lane.received == lane.startBytes || TimeLeftMs(lane) <= kMinSplitGainMs) return {};
  // Its connection keeps what its running request asks for, which wastes
  // nothing the server has sent, and its share at its pace.
  const qint64 kept = std::max(
      lane.asked, lane.received + static_cast<qint64>(static_cast<double>(lane.Left()) * KeptShare(lane, snapshot.bestPace)));
  if (lane.length - kept < kMinStealBytes) return {};
  return {Kind::Split, Cause::Needed, first, kept, true};
}

RangeDecision RangeScheduler::PickVictim(const SchedulerSnapshot& snapshot) const {
  const double best = snapshot.bestPace;
  int whole = -1;  // the stalled or slow range with most left
  int split = -1;  // the range that needs longest for what it has left
  qint64 wholeLeft = 0;
  qint64 splitLeftMs = kMinSplitGainMs;
  for (std::size_t i = 0; i < snapshot.lanes.size(); ++i) {
    const LaneSnapshot& lane = snapshot.lanes[i];
    const qint64 left = lane.Left();
    if (lane.phase != Phase::Running || left <= 0) continue;
    const bool slow = lane.ageMs >= kJudgeAfterMs && PastSlowStart(lane) && lane.pace * kSlowFraction < best &&
                      left >= kMinStealBytes;
    if (lane.stalled || slow) {
      if (whole < 0 || left > wholeLeft) {
        whole = static_cast<int>(i);
        wholeLeft = left;
      }
      continue;
    }
    // A connection that has brought nothing yet has no rate to judge by.
    if (left < 2 * kMinStealBytes || lane.received == lane.startBytes) continue;
    const qint64 leftMs = TimeLeftMs(lane);
    const double rate = static_cast<double>(left) * 1000.0 / static_cast<double>(std::max<qint64>(1, leftMs));
    if (rate > kFastBytesPerSecond && leftMs < kFastSplitGainMs) continue;
    if (leftMs > splitLeftMs) {
      split = static_cast<int>(i);
      splitLeftMs = leftMs;
    }
  }
  if (whole >= 0) {
    // A range given up by a silent connection drops what that connection may
    // still have on its way; a slow one keeps its running request (a piece
    // of a few seconds at its pace) unless that would still need long: what
    // it has on its way is then little beside the time it would take.
    const LaneSnapshot& lane = snapshot.lanes[static_cast<std::size_t>(whole)];
    const qint64 askedLeft = lane.asked - lane.received;
    const bool slowToFinish = lane.pace <= 0 || static_cast<double>(askedLeft) > lane.pace * kKeepRequestSeconds;
    return {Kind::GiveUp, lane.stalled ? Cause::Stalled : Cause::Slow, static_cast<std::size_t>(whole), 0,
            !(lane.stalled || slowToFinish)};
  }
  if (split < 0) return {};
  // A range cut in two keeps all its running request asks for, so the cut
  // wastes nothing the server has sent.
  const LaneSnapshot& lane = snapshot.lanes[static_cast<std::size_t>(split)];
  const qint64 kept =
      std::max(kMinStealBytes, static_cast<qint64>(static_cast<double>(lane.Left()) * KeptShare(lane, best)));
  return {Kind::Split, Cause::Longest, static_cast<std::size_t>(split), lane.received + kept, true};
}

} // namespace solvane
