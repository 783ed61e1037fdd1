#pragma once

#include "extract/ArchiveErrors.h"
#include "extract/ArchiveHandles.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace solvane {

// The bytes of an archive that is still being fetched: its full size, how
// many bytes from an offset are on disk now, and a way to read them. Calls
// come from the decoder's thread while the download writes elsewhere.
class ArrivingBytes {
public:
  virtual ~ArrivingBytes() = default;
  virtual qint64 Size() const = 0;
  // Bytes readable from `offset` without a gap, now; 0 when none yet, -1
  // when the bytes will never come (the reader then fails at once).
  virtual qint64 AvailableAt(qint64 offset) const = 0;
  // Reads up to `length` bytes at `offset`, only inside what AvailableAt
  // reported. Returns the bytes read; -1 on a read error.
  virtual qint64 ReadAt(qint64 offset, char* data, qint64 length) = 0;
  // Called by the writer after it added bytes (on its thread), so that a
  // waiting reader looks at once; empty to stop. Without it the reader looks
  // again every few milliseconds.
  virtual void SetListener(std::function<void()> listener) { (void)listener; }
};

// One file on disk that is written in place, in any order, while it is read;
// `available` tells how many bytes from an offset are already written.
class ArrivingFile : public ArrivingBytes {
public:
  using AvailableOracle = std::function<qint64(qint64 offset)>;

  // Throws ArchiveError when the file cannot be opened.
  ArrivingFile(const QString& path, qint64 size, AvailableOracle available);
  ~ArrivingFile() override;
  ArrivingFile(const ArrivingFile&) = delete;
  ArrivingFile& operator=(const ArrivingFile&) = delete;

  qint64 Size() const override { return size_; }
  qint64 AvailableAt(qint64 offset) const override { return available_(offset); }
  qint64 ReadAt(qint64 offset, char* data, qint64 length) override;

private:
  int fd_ = -1;
  qint64 size_ = 0;
  AvailableOracle available_;
};

// Raised when the decoder waited for bytes and the installer was stopped.
class ArrivalStoppedError : public ArchiveError {
public:
  using ArchiveError::ArchiveError;
};

// Raised when the bytes the decoder waited for did not come in its time limit.
class ArrivalStalledError : public ArchiveError {
public:
  using ArchiveError::ArchiveError;
};

// What libarchive reads from: it hands out the archive's bytes in blocks and
// waits, when it asks for bytes that are not on disk yet, until they are.
// A read fails at once when `stop` is set or the bytes will never come; the
// wait ends early when the bytes it waits for are not there after
// `stallLimit`; libarchive then sees a read error and the cause is kept for
// ThrowIfFailed. Memory is one block, whatever the archive's size. The
// writer calls Notify after each write so that the wait ends at once; without
// it the wait still looks again every few milliseconds.
class BlockingArchiveSource {
public:
  static constexpr qint64 kBlockSize = 128 * 1024;

  BlockingArchiveSource(ArrivingBytes& bytes, const std::atomic<bool>& stop, std::chrono::milliseconds stallLimit);

  // Opens a 7z reader over the bytes from their start. Throws as
  // ThrowIfFailed, or ArchiveError.
  ArchiveReader Open();

  // Wakes a wait to look at the bytes again.
  void Notify();
  // Offset the decoder reads next: the download fetches just ahead of it.
  qint64 Position() const { return position_.load(); }
  // Offset the decoder waits for, or -1 when it does not wait.
  qint64 WaitingFor() const { return waitingFor_.load(); }
  // Milliseconds the reads have waited for bytes so far, in all.
  qint64 WaitedMs() const { return waitedMs_.load(); }
  // Raises the cause of a failed read (stop, stall, read error), if any.
  void ThrowIfFailed() const;

private:
  enum class Failure { None, Stopped, Stalled, ReadError, Lost };

  static la_ssize_t ReadCallback(archive* a, void* self, const void** buffer);
  static la_int64_t SeekCallback(archive* a, void* self, la_int64_t offset, int whence);
  la_ssize_t Read(archive* a, const void** buffer);
  la_int64_t Seek(la_int64_t offset, int whence);
  // Bytes available at the position after waiting; 0 at the end; -1 failed.
  qint64 WaitForBytes(archive* a);

  ArrivingBytes& bytes_;
  const std::atomic<bool>& stop_;
  std::chrono::milliseconds stallLimit_;
  std::vector<char> block_;
  std::atomic<qint64> position_{0};
  std::atomic<qint64> waitingFor_{-1};
  std::atomic<qint64> waitedMs_{0};
  Failure failure_ = Failure::None;
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Counted under the mutex (no wake-up is lost), read by the predicate too.
  std::atomic<unsigned long> notifications_{0};
};

} // namespace solvane
