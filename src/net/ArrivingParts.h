#pragma once

#include "net/PartRecord.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace solvane {

// Archives of at least this size are fetched in file order and unpacked while
// they arrive (see StreamingRanges): below it the unpack after the download
// takes a few tenths of a second at most, less than what the extra requests
// of an in-order fetch cost on a long round trip, so such a file keeps the
// plain cut into parts and is unpacked once whole.
constexpr qint64 kStreamedArchiveSize = 32ll << 20;

// The ranges a file that is read while it arrives is fetched in: first its
// last kStreamTailBytes (a 7z archive keeps its end header and the packed
// header there, which a reader needs before any item), its last 64 KiB in a
// range of their own, which arrives within a round trip or two and holds the
// whole header of most archives, then the rest from
// its first byte on in ranges of one to a few seconds of a connection's
// pace, each taken by the next free connection, so that the connections
// work just ahead of the reader and the bytes arrive nearly in order: the
// first ranges are short and grow round by round, so that the first bytes
// come at the pace of all connections, and the last ones shrink, so that
// little lies beyond the reader at the end. A free connection also takes
// over the far part of the range the reader waits for (RangeScheduler). The
// start header (the first 32 bytes) is the head of the first range.
constexpr qint64 kStreamTailBytes = 1ll << 20;
PartRanges StreamingRanges(qint64 size);

// The bytes of a file whose part files a transfer is writing, for a reader on
// another thread: how many bytes from an offset are on disk now, and reading
// them, from the part file holding them or, once the transfer has joined
// them, from the file itself. The transfer keeps it up to date on every pass
// of its monitor (Begin, Update, Joined, Abandon, End); a listener hears of
// every change. Part files only ever grow within a transfer and a range is
// only shortened above what its file holds, so a byte once reported stays
// what it was. Every member is safe on any thread.
class ArrivingParts {
public:
  ArrivingParts(QString target, qint64 size);
  ~ArrivingParts();
  ArrivingParts(const ArrivingParts&) = delete;
  ArrivingParts& operator=(const ArrivingParts&) = delete;

  QString Target() const { return target_; }
  qint64 Size() const { return size_; }

  // The transfer's ranges and the bytes each part file holds (same index).
  // Ignored once abandoned or joined.
  void Update(const PartRanges& ranges, const std::vector<qint64>& onDisk);
  // The target holds the whole file; the part files may go after this.
  void Joined();
  // The bytes on disk are no longer the file's (another version, a restart
  // from byte 0): every later read fails.
  void Abandon();
  // The transfer has returned: no more bytes come from it.
  void End();

  // Bytes readable from `offset` without a gap, now; -1 once abandoned.
  qint64 AvailableAt(qint64 offset) const;
  // Reads up to `length` bytes at `offset` within what AvailableAt reported;
  // the bytes read, or -1.
  qint64 ReadAt(qint64 offset, char* data, qint64 length);
  bool Abandoned() const;
  bool Ended() const;
  // The offset the reader looked at or read last: where it reads on, and what
  // the transfer fetches first. -1 before its first look.
  qint64 ReaderAt() const { return readerAt_.load(); }

  // Called (on the transfer's thread) after every change; empty to stop.
  void SetListener(std::function<void()> listener);

private:
  qint64 AvailableLocked(qint64 offset, int* index) const;
  int FileFor(int index);
  void CloseFiles();
  void Tell();

  const QString target_;
  const qint64 size_;
  mutable std::mutex mutex_;
  PartRanges ranges_;
  std::vector<qint64> onDisk_;
  std::vector<int> files_;  // open part files by index, -1 when not open; the target's at files_.back() once joined
  bool joined_ = false;
  bool abandoned_ = false;
  bool ended_ = false;
  mutable std::atomic<qint64> readerAt_{-1};
  std::mutex listenerMutex_;
  std::function<void()> listener_;
};

} // namespace solvane
