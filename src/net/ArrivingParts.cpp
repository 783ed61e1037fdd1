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
// near the end (TMHttpGetResume::kMaxRanges in all) are enough.
constexpr qint64 kSteadyRanges = 40;
// Near the end the ranges shrink to an eighth of what is left, down to this
// (or a quarter of the steady length), so that little lies beyond the reader
// when the last byte arrives.
constexpr qint64 kEndRange = 1ll << 20;
// The first ranges grow from a sixth of the steady length to the whole: the
// connections, which start together, then end their ranges one after the
// other instead of all at once, and the reader never finds a long stretch
// become readable at one moment that it would need seconds to catch up on.
constexpr int kRampRanges = 6;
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
  const qint64 last = std::max(kEndRange, steady / 4);
  PartRanges ranges{{size - kHeaderTail, kHeaderTail}, {body, kStreamTailBytes - kHeaderTail}};
  qint64 at = 0;
  for (int k = 1; at < body; ++k) {
    const qint64 left = body - at;
    qint64 length = std::min(steady, std::max(last, left / 8));
    if (k < kRampRanges) length = std::min(length, steady * k / kRampRanges);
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
  std::lock_guard lock(mutex_);
  return AvailableLocked(offset, nullptr);
}

int ArrivingParts::FileFor(int index) {
  int& fd = files_[static_cast<std::size_t>(index)];
  if (fd < 0) fd = OpenForReading(TMHttpGetResume::PartFileName(target_, index));
  return fd;
}

qint64 ArrivingParts::ReadAt(qint64 offset, char* data, qint64 length) {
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
