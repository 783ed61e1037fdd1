#include "net/ArrivingParts.h"

#include "net/TMHttpGetResume.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace solvane {

namespace {

// A range of the in-order fetch lasts one to a few seconds of a connection
// at the paces this installer meets: the reader follows the oldest range in
// flight, so what the younger ones hold is what it is behind by, and what it
// has left to unpack once the last byte is in; a range still costs a request.
constexpr qint64 kSteadyRange = 4ll << 20;
// ... and at most this many of them, so that the ranges left for takeovers
// (TMHttpGetResume::kMaxPartFiles in all) are enough.
constexpr qint64 kSteadyRanges = 40;
// Well before the end the ranges shrink to a sixteenth of what is left, down
// to this (or an eighth of the steady length): the ranges in flight then
// span little beyond the reader, which catches up on them while the last
// bytes arrive instead of after.
constexpr qint64 kEndRange = 512ll << 10;
// The first ranges come in rounds of one per connection, the first round
// short and each next one twice as long until the steady length: the bytes
// from the start arrive at about the pace of all connections together, where
// one long range per connection would hand the reader the pace of one.
constexpr int kRampRound = TMHttpGetResume::kMaxParts;
constexpr int kRampRounds = 3;
constexpr qint64 kFirstRange = 512 << 10;
// The end of the tail that comes first of all.
constexpr qint64 kHeaderTail = 64 << 10;

int OpenForReading(const QString& path) {
  return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

} // namespace

PartRanges StreamingRanges(qint64 size) {
  if (size <= 2 * kStreamTailBytes) return FixedRanges(size, 1);
  const qint64 body = size - kStreamTailBytes;
  const qint64 steady = std::max(kSteadyRange, body / kSteadyRanges);
  const qint64 last = std::max(kEndRange, steady / 8);
  PartRanges ranges{{size - kHeaderTail, kHeaderTail}, {body, kStreamTailBytes - kHeaderTail}};
  qint64 at = 0;
  for (int k = 0; at < body; ++k) {
    const qint64 left = body - at;
    qint64 length = std::min(steady, std::max(last, left / 16));
    // Rounds of one range per connection, each round's ranges twice as long
    // as the last one's.
    const int round = k / kRampRound;
    if (round < kRampRounds) length = std::min(length, kFirstRange << round);
    // A rest too short to be worth a request goes with this range.
    if (left - length < last / 2) length = left;
    ranges.push_back({at, length});
    at += length;
  }
  return ranges;
}

ArrivingParts::ArrivingParts(QString target, qint64 size) : target_(std::move(target)), size_(size) {}

ArrivingParts::~ArrivingParts() { CloseFiles(); }

void ArrivingParts::CloseFiles() {
  for (int& fd : files_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

void ArrivingParts::Update(const PartRanges& ranges, const std::vector<qint64>& onDisk) {
  {
    std::lock_guard lock(mutex_);
    if (joined_ || abandoned_ || (ranges == ranges_ && onDisk == onDisk_)) return;
    ranges_ = ranges;
    onDisk_ = onDisk;
    onDisk_.resize(ranges_.size(), 0);
    if (files_.size() < ranges_.size()) files_.resize(ranges_.size(), -1);
  }
  Tell();
}

void ArrivingParts::Joined() {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_ || joined_) return;
    // Reads hold the lock: none is at a part file when they go.
    CloseFiles();
    files_.assign(1, OpenForReading(target_));
    joined_ = files_.front() >= 0;
    if (!joined_) abandoned_ = true;
  }
  Tell();
}

void ArrivingParts::Abandon() {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    abandoned_ = true;
    joined_ = false;
    CloseFiles();
  }
  Tell();
}

void ArrivingParts::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  Tell();
}

bool ArrivingParts::Abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

bool ArrivingParts::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

qint64 ArrivingParts::AvailableLocked(qint64 offset, int* index) const {
  if (abandoned_) return -1;
  if (offset < 0 || offset >= size_) return 0;
  if (joined_) return size_ - offset;
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    const PartRange& range = ranges_[i];
    if (offset < range.start || offset >= range.start + range.length) continue;
    if (index) *index = static_cast<int>(i);
    return std::max<qint64>(0, onDisk_[i] - (offset - range.start));
  }
  return 0;
}

qint64 ArrivingParts::AvailableAt(qint64 offset) const {
  readerAt_ = offset;
  std::lock_guard lock(mutex_);
  return AvailableLocked(offset, nullptr);
}

int ArrivingParts::FileFor(int index) {
  int& fd = files_[static_cast<std::size_t>(index)];
  if (fd < 0) fd = OpenForReading(TMHttpGetResume::PartFileName(target_, index));
  return fd;
}

qint64 ArrivingParts::ReadAt(qint64 offset, char* data, qint64 length) {
  readerAt_ = offset;
  std::lock_guard lock(mutex_);
  int index = -1;
  const qint64 available = AvailableLocked(offset, &index);
  if (available <= 0) return -1;
  const int fd = joined_ ? files_.front() : FileFor(index);
  if (fd < 0) return -1;
  const qint64 base = joined_ ? 0 : ranges_[static_cast<std::size_t>(index)].start;
  const qint64 want = std::min(length, available);
  qint64 done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd, data + done, static_cast<size_t>(want - done), static_cast<off_t>(offset - base + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done > 0 ? done : -1;
}

void ArrivingParts::SetListener(std::function<void()> listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

void ArrivingParts::Tell() {
  std::lock_guard lock(listenerMutex_);
  if (listener_) listener_();
}

} // namespace solvane
