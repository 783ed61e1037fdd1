// The takeover policy of a segmented download, from tables of snapshots: no
// server, no clock.
#include "net/RangeScheduler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace solvane {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of RangeDecision and outside the unnamed one below. Without it a failed comparison would not
// show the decision in readable form.
void PrintTo(const RangeDecision& d, std::ostream* os) {
  // Indexed by the enumerator's value: the names must stand in the order of RangeDecision::Kind,
  // and a new kind needs a name here or the lookup reads past the end.
  static const char* const kinds[] = {"Wait", "Start", "Split", "GiveUp"};
  // The same holds for RangeDecision::Cause.
  static const char* const causes[] = {"None", "Stalled", "Slow", "Longest", "Needed"};
  *os << kinds[static_cast<int>(d.kind)] << "(lane " << d.lane << ", " << causes[static_cast<int>(d.cause)]
      << ", length " << d.length << (d.keepRequest ? ", keeps its request)" : ")");
}

namespace {

using Phase = LaneSnapshot::Phase;
using Kind = RangeDecision::Kind;
using Cause = RangeDecision::Cause;

// Sizes are in bytes and paces in bytes per second, so both are written with these units.
constexpr qint64 K = 1024;
constexpr qint64 M = 1024 * 1024;

// A running lane: `received` of `length` bytes after `ageMs`, asking for the
// whole range unless told otherwise.
LaneSnapshot Running(qint64 length, qint64 received, qint64 ageMs, double pace = -1, bool stalled = false,
                     qint64 asked = -1, qint64 startBytes = 0) {
  // A pace of -1 means that no window has been measured yet. previousPace is left at its default,
  // so a lane made here has at most one measured window and is not judged slow until Settled or
  // Climbing adds the one before. startBytes is what the range already held when its connection
  // began, so received minus startBytes is what this connection brought.
  return {.phase = Phase::Running, .start = 0, .length = length, .received = received,
          .asked = asked < 0 ? length : asked, .startBytes = startBytes, .ageMs = ageMs, .pace = pace,
          .stalled = stalled};
}
// The lane's connection has left slow start: its last window kept the pace
// of the one before.
LaneSnapshot Settled(LaneSnapshot lane) {
  // Equal paces in two windows in a row mean that the pace no longer climbs, which a verdict of
  // slow requires.
  lane.previousPace = lane.pace;
  return lane;
}
// Despite the name, the earlier pace may also be higher: 79 K before 100 K is still climbing,
// while 300 K before 100 K is a fall and counts as slow.
LaneSnapshot Climbing(LaneSnapshot lane, double previousPace) {
  lane.previousPace = previousPace;
  return lane;
}
// The start stays at its default here; tests in which the place in the file matters set it with At
// or by hand.
LaneSnapshot Pending(qint64 length = 2 * M) { return {.phase = Phase::Pending, .length = length}; }
LaneSnapshot Ended(qint64 length = 2 * M) { return {.phase = Phase::Ended, .length = length, .received = length}; }

// A default-made decision is Wait, so the scheduler can return an empty one when there is nothing
// to do.
RangeDecision Wait() { return {}; }
RangeDecision Start(std::size_t lane) { return {Kind::Start, Cause::None, lane, 0, false}; }
// The length stays 0 because a range given up whole is not cut at a chosen point: it keeps what it
// has received by the time the decision is carried out.
RangeDecision GiveUp(std::size_t lane, Cause cause, bool keepRequest) {
  return {Kind::GiveUp, cause, lane, 0, keepRequest};
}
// The length is what the lane keeps, counted from its start and including what it has received,
// not the size of the piece given away. A cut in two lets the running request go on.
RangeDecision Split(std::size_t lane, qint64 length) { return {Kind::Split, Cause::Longest, lane, length, true}; }

// The rows fix the thresholds from both sides. A steal is 256 K: 200 K left is too little to take
// over, and 500 K, less than two steals, too little to cut. At 100 K per second, a request with
// 400 K to go is kept (4 s) and one with 600 K is dropped (6 s). With no best pace known, 20 M
// left at 20 M per second is not cut (1 s), but 60 M is (3 s).
TEST(RangeScheduler, DecidesFromTheSnapshotOfTheRanges) {
  // Six connections, at most 64 ranges, and a file that may be cut. Giving a range up whole adds a
  // range just as a cut does, so the limit on ranges holds back both.
  const RangeScheduler::Limits six{6, 64, true};
  const struct {
    std::string name;
    std::vector<LaneSnapshot> lanes;
    // The best pace seen in this download, 0 while none is known. A cut shares what is left by
    // pace: at M against 3 M the lane keeps a quarter, so of 3 M left it keeps 3 M / 4. The share
    // is held between a tenth and a half, and is at least a steal: a tenth of 600 K would be 60 K,
    // so 256 K is kept.
    double bestPace;
    RangeScheduler::Limits limits;
    // The lane number in a decision is the index in the row's list, so reordering the lanes of a
    // row changes its expected value.
    RangeDecision expected;
  } rows[] = {
      // Starting ranges.
      {"a pending range starts while a connection is free, the lowest first",
       {Ended(), Running(2 * M, M, 100), Pending(), Pending()}, 0, six, Start(2)},
      {"with every connection busy a pending range waits", {Running(2 * M, M, 100), Pending()}, 0, {1, 64, true},
       Wait()},
      {"with every connection busy and a range pending, a stalled one is not cut yet",
       {Running(2 * M, M, 5000, -1, true), Running(2 * M, M, 100), Pending()}, 0, {2, 64, true}, Wait()},
      {"ranges that ended are never started again", {Ended(), Ended()}, 0, six, Wait()},

      // Giving up whole: stalled first, then slow.
      {"a stalled range gives up all it has left and drops its request",
       {Running(2 * M, 10, 5000, -1, true)}, 0, six, GiveUp(0, Cause::Stalled, false)},
      {"a stalled range drops its request even when its last pace would finish it soon",
       {Running(4 * M, 2 * M, 5000, M, true, 2 * M + 100 * K)}, M, six, GiveUp(0, Cause::Stalled, false)},
      {"of two stalled ranges the one with most left goes",
       {Running(2 * M, M + 1, 5000, -1, true), Running(2 * M, M, 5000, -1, true)}, 0, six,
       GiveUp(1, Cause::Stalled, false)},
      {"a stalled range goes before one that needs far longer",
       {Running(64 * M, M, 1000), Running(2 * M, 2 * M - 100 * K, 5000, -1, true)}, 0, six,
       GiveUp(1, Cause::Stalled, false)},
      {"a slow range gives up what it has left and keeps a request it finishes within seconds",
       {Settled(Running(4 * M, 2 * M, 2000, 100 * K, false, 2 * M + 400 * K))}, M, six, GiveUp(0, Cause::Slow, true)},
      {"a slow range drops a request that would still need long",
       {Settled(Running(4 * M, 2 * M, 2000, 100 * K, false, 2 * M + 600 * K))}, M, six,
       GiveUp(0, Cause::Slow, false)},
      {"a connection whose pace fell from its last window is slow",
       {Climbing(Running(4 * M, 2 * M, 6000, 100 * K, false, 2 * M + 400 * K), 300 * K)}, M, six,
       GiveUp(0, Cause::Slow, true)},
      {"with every connection busy a stalled range is still given up",
       {Running(2 * M, M, 5000, -1, true), Running(2 * M, M / 2, 1000)}, 0, {2, 64, true},
       GiveUp(0, Cause::Stalled, false)},
      {"a range with nothing left is no victim, stalled or not",
       {Running(2 * M, 2 * M, 5000, -1, true)}, 0, six, Wait()},

      // Not slow: still in slow start, too little left, a third of the best pace.
      {"a connection is not judged slow within the judging time: its range is cut instead",
       {Settled(Running(4 * M, 2 * M, 1999, 100 * K))}, M, six, Split(0, 2 * M + 256 * K)},
      {"nor after one window: a slow start may fill it",
       {Running(4 * M, 2 * M, 5000, 100 * K)}, M, six, Split(0, 2 * M + 256 * K)},
      {"nor while its pace still climbs from window to window",
       {Climbing(Running(4 * M, 2 * M, 6000, 100 * K), 79 * K)}, M, six, Split(0, 2 * M + 256 * K)},
      {"a slow range with less than a steal left keeps it",
       {Settled(Running(2 * M + 200 * K, 2 * M, 5000, 100 * K))}, M, six, Wait()},
      {"a connection at exactly a third of the best pace is not slow",
       {Settled(Running(4 * M, 2 * M, 2000, 100 * K))}, 300 * K, six, Split(0, 2 * M + 512 * K)},

      // Cutting a range in two.
      {"the range that needs longest gives half of what it has left when no pace is known",
       {Running(4 * M, 2 * M, 1000), Running(4 * M, M, 1000)}, 0, six, Split(1, M + 3 * M / 2)},
      {"a connection keeps what it fetches while the new one, at the best pace, fetches the rest",
       {Running(4 * M, M, 1000, M)}, 3 * M, six, Split(0, M + 3 * M / 4)},
      {"a connection faster than the best seen keeps no more than half", {Running(4 * M, M, 1000, 3 * M)}, M, six,
       Split(0, M + 3 * M / 2)},
      {"a connection not measured yet counts as slow", {Running(4 * M, M, 1000)}, 3 * M, six,
       Split(0, M + 3 * M / 4)},
      {"a very slow connection keeps a tenth", {Running(4 * M, M, 1000, 10 * K)}, 9 * M, six,
       Split(0, M + 3 * M / 10)},
      {"and at least a steal", {Running(M + 600 * K, M, 1000, 10 * K)}, 9 * M, six, Split(0, M + 256 * K)},
      {"with every connection busy no range is cut in two", {Running(4 * M, M, 1000)}, 0, {1, 64, true}, Wait()},
      {"a range with less than two steals left is not cut", {Running(M + 500 * K, M, 10000)}, 0, six, Wait()},
      {"a range whose connection brought nothing yet has no rate to judge",
       {Running(4 * M, M, 5000, -1, false, -1, M)}, 0, six, Wait()},
      {"a range done within the gain of a cut is not cut", {Running(4 * M, 3 * M + 512 * K, 1000)}, 0, six, Wait()},
      {"a fast connection that is done within seconds is not cut", {Running(40 * M, 20 * M, 1000)}, 0, six,
       Wait()},
      {"a fast connection that still needs long is cut", {Running(80 * M, 20 * M, 1000)}, 0, six,
       Split(0, 20 * M + 30 * M)},

      // Limits.
      {"a file of one range is never cut", {Running(2 * M, 10, 5000, -1, true)}, 0, {6, 64, false}, Wait()},
      {"a file cut into the most ranges is cut no further",
       {Running(2 * M, 10, 5000, -1, true), Running(2 * M, 10, 5000, -1, true)}, 0, {6, 2, true}, Wait()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scheduler for each row, because the limits are fixed when it is made.
    const RangeScheduler scheduler(row.limits);
    EXPECT_EQ(scheduler.Next({row.lanes, row.bestPace}), row.expected);
  }
}

// The rule only proposes a lane. The scheduler checks the proposal and falls back to the lowest
// pending range when it is unusable, so a faulty rule cannot start a range twice or reach outside
// the list.
TEST(RangeScheduler, AStartRuleChoosesAmongThePendingRanges) {
  RangeScheduler scheduler({2, 64, true});
  // The range at the end of the file first, then in file order.
  scheduler.SetStartRule([](const std::vector<LaneSnapshot>& lanes) {
    // lanes.size() stands for "none found yet", and is also what the rule returns when no range is
    // pending.
    std::size_t chosen = lanes.size();
    for (std::size_t i = 0; i < lanes.size(); ++i)
      if (lanes[i].phase == Phase::Pending && (chosen == lanes.size() || lanes[i].start > lanes[chosen].start))
        chosen = i;
    return chosen;
  });
  std::vector<LaneSnapshot> lanes{Pending(), Pending(), Pending()};
  // The starts are 0, 2 M and 4 M, so the rule picks lane 2, where the default order would pick
  // lane 0.
  for (std::size_t i = 0; i < lanes.size(); ++i) lanes[i].start = static_cast<qint64>(i) * 2 * M;
  EXPECT_EQ(scheduler.Next({lanes, 0}), Start(2));

  // A rule that names a range which is not pending falls back to the lowest.
  scheduler.SetStartRule([](const std::vector<LaneSnapshot>&) { return std::size_t{0}; });
  // Lane 0 is now taken, which makes the rule's answer of 0 invalid. One of the two connections is
  // still free, so lane 1 starts.
  lanes[0] = Running(2 * M, 0, 0);
  EXPECT_EQ(scheduler.Next({lanes, 0}), Start(1));
  // An index past the end of the list must be caught before it is used to look up a lane.
  scheduler.SetStartRule([](const std::vector<LaneSnapshot>&) { return std::size_t{99}; });
  EXPECT_EQ(scheduler.Next({lanes, 0}), Start(1));
}

// The lane at `start` in the file.
LaneSnapshot At(qint64 start, LaneSnapshot lane) {
  // The lane is a copy, so one snapshot such as `first` can be placed at several offsets.
  lane.start = start;
  return lane;
}

// What counts is the first missing byte at or after the reader. It is looked for across finished
// ranges, and the lane that holds it decides: a stalled one is given up, a pending one starts, a
// running one is cut if that pays. Otherwise the usual rules apply and a pending range starts.
TEST(RangeScheduler, AFreeConnectionFirstHelpsWithWhatTheReaderOfAnArrivingFileNeedsNext) {
  const RangeScheduler::Limits six{6, 128, true};
  // Of 4 M the lane has 256 K, so 3840 K are left. It keeps half of them and now ends at 2176 K,
  // well beyond the 512 K its request asks for, so the request can go on.
  const RangeDecision needed{Kind::Split, Cause::Needed, 0, 256 * K + (4 * M - 256 * K) / 2, true};
  // The reader reads at 100 KiB into the first range, which asks for its first 512 KiB.
  const LaneSnapshot first = Running(4 * M, 256 * K, 500, -1, false, 512 * K);
  const struct {
    std::string name;
    std::vector<LaneSnapshot> lanes;
    // An offset in the whole file, not in a range; -1 means that nobody is reading. Most rows put
    // the pending range at 12 M and not at 4 M, where `first` ends: one directly behind it would
    // be started instead of cutting `first`.
    qint64 readerAt;
    // Cuts for the reader must leave sixteen ranges unused. With two lanes, a limit of 18 has
    // exactly 16 left and forbids the cut, while 19 has 17 left and allows one.
    RangeScheduler::Limits limits;
    RangeDecision expected;
  } rows[] = {
      {"the running range the reader is in gives its far half", {first, At(12 * M, Pending())}, 100 * K, six, needed},
      {"... also when the reader has caught up with its last byte", {first, At(12 * M, Pending())}, 256 * K, six,
       needed},
      {"without a reader the pending range starts", {first, At(12 * M, Pending())}, -1, six, Start(1)},
      {"a range whose running request asks for the rest is not cut: the pending one starts",
       {Running(4 * M, 256 * K, 500), At(12 * M, Pending())}, 100 * K, six, Start(1)},
      {"nor one with less than a steal beyond its request",
       {Running(M, 256 * K, 500, -1, false, 800 * K), At(12 * M, Pending())}, 100 * K, six, Start(1)},
      {"nor one whose connection brought nothing yet",
       {Running(4 * M, 0, 500, -1, false, 512 * K), At(12 * M, Pending())}, 0, six, Start(1)},
      {"nor one done within the gain of a cut",
       {Running(4 * M, 3 * M, 500, -1, false, 3 * M), At(12 * M, Pending())}, 3 * M, six, Start(1)},
      {"a range complete up to its end passes the need on to the next",
       {Ended(4 * M), At(4 * M, Running(4 * M, 256 * K, 500, -1, false, 512 * K)), At(12 * M, Pending())}, 3 * M,
       six, {Kind::Split, Cause::Needed, 1, 256 * K + (4 * M - 256 * K) / 2, true}},
      {"a pending range holding the first missing byte starts, as it would",
       {At(4 * M, first), Pending(4 * M)}, 100 * K, six, Start(1)},
      {"ranges behind the reader do not count",
       {first, At(4 * M, Running(4 * M, 256 * K, 500, -1, false, 4 * M)), At(12 * M, Pending())}, 5 * M, six,
       Start(2)},
      {"a stalled range holding it gives up all it has left and drops its request, also before a pending one",
       {Running(4 * M, 256 * K, 5000, -1, true, 4 * M), At(4 * M, Pending())}, 100 * K, six,
       GiveUp(0, Cause::Stalled, false)},
      {"a stalled range the reader does not need yet waits its turn",
       {first, At(4 * M, Running(4 * M, 256 * K, 5000, -1, true)), At(12 * M, Pending())}, 100 * K, six, needed},
      {"with every connection busy nothing is cut for the reader", {first, At(12 * M, Pending())}, 100 * K,
       {1, 128, true}, Wait()},
      {"when the bytes right after it wait for a connection (its far part, just split off), those start",
       {first, At(4 * M, Pending()), At(12 * M, Pending())}, 100 * K, six, Start(1)},
      {"cuts for the reader leave ranges for the takeovers", {first, At(12 * M, Pending())}, 100 * K, {6, 18, true},
       Start(1)},
      {"... down to the last sixteen", {first, At(12 * M, Pending())}, 100 * K, {6, 19, true}, needed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RangeScheduler scheduler(row.limits);
    EXPECT_EQ(scheduler.Next({row.lanes, 0, row.readerAt}), row.expected);
  }
}

// InFileOrder is given the offset where the end part begins. Ranges from 90 M on come first, by
// offset, then those before it, so the starts run 90 M, 99 M, 0, 6 M, 8 M. The list order plays no
// part: lane 4 goes before lane 3.
TEST(RangeScheduler, AnArrivingFileStartsItsEndFirstThenTheRestInFileOrder) {
  // With a single connection each call can start just one range, which makes the order visible.
  RangeScheduler scheduler({1, 128, true});
  scheduler.SetStartRule(RangeScheduler::InFileOrder(90 * M));
  // As cut: the end, then the body; a piece split off later comes last in the list.
  std::vector<LaneSnapshot> lanes{At(99 * M, Pending(M)), At(90 * M, Pending(9 * M)), At(0, Pending(4 * M)),
                                  At(8 * M, Pending(4 * M)), At(6 * M, Pending(2 * M))};
  for (const std::size_t expected : {1u, 0u, 2u, 4u, 3u}) {
    SCOPED_TRACE(expected);
    ASSERT_EQ(scheduler.Next({lanes, 0}), Start(expected));
    // Ending the lane frees the only connection; were it left pending, the next call would choose
    // it again.
    lanes[expected].phase = Phase::Ended;
  }
  EXPECT_EQ(scheduler.Next({lanes, 0}), Wait());
}

// Each case starts from a best pace of M and tells whether a new measurement may raise it. The
// best pace never falls, since it is the mark against which the other connections are judged slow.
TEST(RangeScheduler, TheBestPaceCountsOnlyConnectionsPastSlowStartAndRangesWorthATakeover) {
  const struct {
    std::string name;
    double windowPace;
    // The age of the connection when its window closed. The limit is inclusive: 1999 ms is too
    // early, 2000 ms counts.
    qint64 ageMs;
    double expected;
  } windows[] = {
      {"a window within the judging time does not count", 5 * M, 1999, M},
      {"a faster window after it raises the best", 5 * M, 2000, 5 * M},
      {"a slower one leaves it", K, 9000, M},
  };
  for (const auto& row : windows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RangeScheduler::BestPaceAfterWindow(M, row.windowPace, row.ageMs), row.expected);
  }
  // A finished range is measured over its whole time, so its age does not matter, but its size
  // does: 255 K in 1 ms would be about 250 M per second and spoil the mark. An elapsed time of 0
  // has to be left out before the division.
  const struct {
    std::string name;
    qint64 bytes;
    qint64 elapsedMs;
    double expected;
  } completions[] = {
      {"a range done within the judging time counts, slow start included", 4 * M, 500, 8 * M},
      {"a range shorter than a takeover does not", 255 * K, 1, M},
      {"nor one done in no measurable time", 4 * M, 0, M},
      {"a slower range leaves the best", 256 * K, 1000, M},
  };
  for (const auto& row : completions) {
    SCOPED_TRACE(row.name);
    // 4 M in 500 ms gives 8 M per second, while 256 K in 1000 ms gives 256 K and leaves the best
    // at M.
    EXPECT_EQ(RangeScheduler::BestPaceAfterCompletion(M, row.bytes, row.elapsedMs), row.expected);
  }
}

} // namespace
} // namespace solvane
