/*
 * Keeps one range's counts consistent while the fetching thread writes answers and other threads
 * may cut its length. An attempt runs Begin, Ask, Accept, then Write for each chunk. Begin sets
 * held_, from which Ask and Accept count, and Write needs the file that Accept opened.
 */
#include "net/RangeWriter.h"

#include <algorithm>

namespace solvane {

namespace {

// Buffered bytes are written once they have waited this long.
constexpr auto kStaleBuffer = std::chrono::milliseconds(50);

} // namespace

void RangeWriter::Reset(qint64 length, qint64 received) {
  std::lock_guard lock(mutex_);
  length_ = length;
  received_ = received;
}

qint64 RangeWriter::Length() const {
  std::lock_guard lock(mutex_);
  return length_;
}

qint64 RangeWriter::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

qint64 RangeWriter::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

qint64 RangeWriter::ShrinkTo(qint64 length, bool keepRequest) {
  std::lock_guard lock(mutex_);
  // Never lengthens the range nor drops received bytes: with length_ 1000, received_ 300 and
  // asked_ 800, a cut to 0 gives 300, or 800 with keepRequest.
  length_ = std::min(length_, std::max({length, received_, keepRequest ? asked_ : qint64(0)}));
  if (requesting_ != nullptr) requesting_->Wake();
  return length_;
}

void RangeWriter::Wake() {
  std::lock_guard lock(mutex_);
  if (requesting_ != nullptr) requesting_->Wake();
}

qint64 RangeWriter::Begin(const QString& fileName) {
  fileName_ = fileName;
  file_.reset();
  completed_ = false;
  qint64 onDisk = std::max<qint64>(0, GetFileSizeByName(fileName));
  if (onDisk > Length()) {
    file_.emplace(fileName);
    file_->Truncate(0);
    onDisk = 0;
  }
  held_ = onDisk;
  stored_ = onDisk;
  lastFlush_ = std::chrono::steady_clock::now();
  // Locked only now, since Length() above takes the same non-recursive mutex.
  std::lock_guard lock(mutex_);
  received_ = onDisk;
  return onDisk;
}

qint64 RangeWriter::Ask(qint64 bytes) {
  std::lock_guard lock(mutex_);
  asked_ = std::min(length_, held_ + bytes);
  return asked_;
}

void RangeWriter::Accept(bool fromStart) {
  if (!file_) file_.emplace(fileName_);
  file_->Seek(fromStart ? 0 : held_);
  if (!fromStart) return;
  std::lock_guard lock(mutex_);
  // held_ stays as it was, so stored_ does not fall while the old bytes are overwritten.
  received_ = 0;
}

bool RangeWriter::Write(const char* data, std::size_t size) {
  bool answerEndsHere = false;
  {
    // Held across the file write, so that no cut falls between measuring the room and counting the
    // bytes. With 100 bytes of room, a chunk of 300 has 100 taken and the result is false.
    std::lock_guard lock(mutex_);
    const qint64 room = length_ - received_;
    const auto taken =
        static_cast<std::size_t>(std::max<qint64>(0, std::min<qint64>(room, static_cast<qint64>(size))));
    file_->Write(data, taken);
    received_ += static_cast<qint64>(taken);
    completed_ = received_ >= length_;
    answerEndsHere = taken == size && length_ == asked_;
  }
  Store(completed_);
  return !completed_ || answerEndsHere;
}

void RangeWriter::Store(bool always) {
  if (!file_) return;
  const auto now = std::chrono::steady_clock::now();
  if (always || (file_->Buffered() > 0 && now - lastFlush_ >= kStaleBuffer)) {
    file_->Flush();
    lastFlush_ = now;
  }
  stored_ = std::max(held_, file_->Stored());
}

bool RangeWriter::CutAndDone() const {
  std::lock_guard lock(mutex_);
  return received_ >= length_ && length_ != asked_;
}

RangeWriter::Requesting::Requesting(RangeWriter& writer, HttpConnection* connection) : writer_(writer) {
  std::lock_guard lock(writer_.mutex_);
  writer_.requesting_ = connection;
}

// Waits for a wake in progress, so none uses the connection through this pointer afterwards.
RangeWriter::Requesting::~Requesting() {
  std::lock_guard lock(writer_.mutex_);
  writer_.requesting_ = nullptr;
}

} // namespace solvane
