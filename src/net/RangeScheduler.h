#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

namespace solvane {

// What the monitor of a segmented download sees of one range and the
// connection fetching it, at one moment.
struct LaneSnapshot {
  enum class Phase {
    Pending,  // not started yet, bytes still missing
    Running,  // a connection fetches it
    Ended,    // its connection ended (complete, or given up); it needs none again
  };
  Phase phase = Phase::Pending;
  qint64 start = 0;       // offset of the range in the file
  qint64 length = 0;      // the range's length now
  qint64 received = 0;    // bytes of the range held: on disk, or received so far while running
  qint64 asked = 0;       // how far into the range the running request asks
  qint64 startBytes = 0;  // what the range held when its connection started
  qint64 ageMs = 0;       // since its connection started
  double pace = -1;       // bytes per second over its last whole pace window; -1 before one
  double previousPace = -1;  // over the window before that; -1 before two
  bool stalled = false;   // brought nothing for the stall time, or waits to reconnect

  qint64 Left() const { return length - received; }
};

struct SchedulerSnapshot {
  std::vector<LaneSnapshot> lanes;
  // The best pace any connection of this file has kept for a pace window (or
  // over a whole range): what a new connection may be expected to do.
  double bestPace = 0;
  // Where a reader of the file while it arrives reads on; -1 when none reads.
  qint64 readerAt = -1;
};

// One step the monitor carries out.
struct RangeDecision {
  enum class Kind {
    Wait,    // nothing to do until the next pass
    Start,   // start a connection on the pending range `lane`
    Split,   // cut `lane` to `length` bytes; a new range takes the rest
    GiveUp,  // cut `lane` to what it holds (`length` 0); a new range takes the rest
  };
  enum class Cause {
    None,     // Wait and Start
    Stalled,  // the connection brings nothing
    Slow,     // the connection is slow beside the best pace seen
    Longest,  // the range needs longest for what it has left
    Needed,   // the reader of the arriving file needs the range next
  };
  Kind kind = Kind::Wait;
  Cause cause = Cause::None;
  std::size_t lane = 0;
  qint64 length = 0;         // Split and GiveUp: the range's new length at least
  bool keepRequest = false;  // Split and GiveUp: the running request still finishes
  bool operator==(const RangeDecision&) const = default;
};

// The takeover policy of a segmented download: from plain snapshots of the
// ranges it tells which range starts next and whose end a free connection
// takes over. It holds no clock, threads or files; the caller carries the
// decisions out and asks again with a new snapshot until told to wait.
//
// Pending ranges start first while connections are free. Then a running
// range that stalls, or whose connection has left slow start (its pace no
// longer climbs from window to window) and keeps less than a third of the
// best pace, gives up
// all it has left (the one with most left first), also while every
// connection is busy: its rest waits for the connection its own end frees.
// Else, with a connection free, the range that needs longest for what it has
// left gives its far part, when that is long enough to be worth a request
// and a while.
//
// A file read while it arrives has one rule before all these: a free
// connection first takes over the far part of the running range that holds
// the first byte the reader still lacks, so that two connections bring what
// it needs next (all it has left when that range stalls); only then does it
// start the next pending range.
class RangeScheduler {
public:
  // Paces are measured over windows this long: long enough to span several
  // round trips of a slow, lossy link, where a short window catches bursts
  // and gaps rather than a pace.
  static constexpr qint64 kPaceWindowMs = 2000;
  // A connection still in TCP slow start brings less than it will: none is
  // judged slow, nor sets the pace others are judged by, before it has run
  // this long.
  static constexpr qint64 kJudgeAfterMs = 2000;
  // A free connection takes over a range's end only when that end is at
  // least this long; a slow range given up whole has at least this much left.
  static constexpr qint64 kMinStealBytes = 256 << 10;

  struct Limits {
    int connections = 6;    // ranges fetched at once
    int ranges = 64;        // ranges the file may be cut into
    bool splits = true;     // false: ranges are never cut (a file of one range)
  };
  // Picks which pending range starts when a connection is free: an index of
  // `lanes` whose phase is Pending. Unset, the lowest index starts first.
  using StartRule = std::function<std::size_t(const std::vector<LaneSnapshot>& lanes)>;

  // The start rule of a file read while it arrives: the pending ranges from
  // `firstFrom` on first (the end of a 7z archive holds the headers a reader
  // needs before any item), then the others in file order.
  static StartRule InFileOrder(qint64 firstFrom);

  explicit RangeScheduler(Limits limits) : limits_(limits) {}
  void SetStartRule(StartRule rule) { startRule_ = std::move(rule); }

  // The next step for this snapshot.
  RangeDecision Next(const SchedulerSnapshot& snapshot) const;

  // The best pace after a lane closed a pace window at `ageMs` since its
  // start, with `windowPace` bytes per second over it.
  static double BestPaceAfterWindow(double best, double windowPace, qint64 ageMs);
  // The best pace after a range completed, `bytes` of it fetched in
  // `elapsedMs` by its connection: a range done within the judging time still
  // shows what a connection of the file does, slow start included.
  static double BestPaceAfterCompletion(double best, qint64 bytes, qint64 elapsedMs);

private:
  std::size_t PickStart(const std::vector<LaneSnapshot>& lanes) const;
  // The range whose end a free connection should take over; Wait when none.
  RangeDecision PickVictim(const SchedulerSnapshot& snapshot) const;
  // The split that lets a free connection help with what the reader needs
  // next; Wait when none is worth it.
  static RangeDecision PickForReader(const SchedulerSnapshot& snapshot);
  static double KeptShare(const LaneSnapshot& lane, double bestPace);

  Limits limits_;
  StartRule startRule_;
};

} // namespace solvane
