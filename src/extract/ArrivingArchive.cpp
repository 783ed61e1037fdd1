/*
 * Lets libarchive unpack a 7z archive while its bytes are still being written to disk. The read
 * callback ends in Read, which has WaitForBytes hold the decoder until bytes lie at position_,
 * copies one block and moves position_ on; the seek callback only moves position_. A failure
 * reaches libarchive as a bare error, while failure_ keeps the cause for ThrowIfFailed. failure_
 * is a plain field, so ThrowIfFailed belongs on the decoder's thread; Notify may come from
 * another.
 */
#include "extract/ArrivingArchive.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace solvane {

namespace {

// How often a wait looks at the bytes again when no writer notifies it.
constexpr std::chrono::milliseconds kLookAgain{20};

} // namespace

ArrivingFile::ArrivingFile(const QString& path, qint64 size, AvailableOracle available)
    : size_(size), available_(std::move(available)) {
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw ArchiveError(QStringLiteral("Cannot open the archive \"%1\".").arg(path));
}

ArrivingFile::~ArrivingFile() {
  if (fd_ >= 0) ::close(fd_);
}

qint64 ArrivingFile::ReadAt(qint64 offset, char* data, qint64 length) {
  qint64 done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, data + done, size_t(length - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A read cut short by an error or the end of the file still returns what it got; -1 means that
    // not one byte came.
    if (n <= 0) return done > 0 ? done : -1;
    done += n;
  }
  return done;
}

BlockingArchiveSource::BlockingArchiveSource(ArrivingBytes& bytes, const std::atomic<bool>& stop,
                                             std::chrono::milliseconds stallLimit)
    : bytes_(bytes), stop_(stop), stallLimit_(stallLimit), block_(size_t(kBlockSize)) {}

ArchiveReader BlockingArchiveSource::Open() {
  position_ = 0;
  failure_ = Failure::None;
  ArchiveReader reader(archive_read_new());
  if (!reader) throw ArchiveError(QStringLiteral("Cannot create an archive reader."));
  archive_read_support_format_7zip(reader.get());
  archive_read_set_read_callback(reader.get(), &BlockingArchiveSource::ReadCallback);
  archive_read_set_seek_callback(reader.get(), &BlockingArchiveSource::SeekCallback);
  // libarchive keeps this raw pointer for its callbacks, so the source must outlive the returned
  // reader.
  archive_read_set_callback_data(reader.get(), this);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    // The kept cause goes first, so a stop or stall leaves as its own exception type and not as
    // libarchive's text.
    ThrowIfFailed();
    const char* text = archive_error_string(reader.get());
    throw ArchiveError(QStringLiteral("Cannot open the archive: ") +
                       (text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error")));
  }
  return reader;
}

void BlockingArchiveSource::Notify() {
  {
    std::lock_guard lock(mutex_);
    ++notifications_;
  }
  arrived_.notify_all();
}

void BlockingArchiveSource::ThrowIfFailed() const {
  switch (failure_) {
  case Failure::None:
    return;
  case Failure::Stopped:
    throw ArrivalStoppedError(QStringLiteral("The unpacking was stopped while it waited for the archive's bytes."));
  case Failure::Stalled:
    throw ArrivalStalledError(
        QStringLiteral("The archive's bytes at offset %1 did not arrive in time.").arg(waitingFor_.load()));
  case Failure::Lost:
    throw ArchiveError(QStringLiteral("The archive's bytes at offset %1 were given up by their download.").arg(position_.load()));
  case Failure::ReadError:
    throw ArchiveError(QStringLiteral("Cannot read the archive at offset %1.").arg(position_.load()));
  }
}

la_ssize_t BlockingArchiveSource::ReadCallback(archive* a, void* self, const void** buffer) {
  return static_cast<BlockingArchiveSource*>(self)->Read(a, buffer);
}

la_int64_t BlockingArchiveSource::SeekCallback(archive*, void* self, la_int64_t offset, int whence) {
  return static_cast<BlockingArchiveSource*>(self)->Seek(offset, whence);
}

qint64 BlockingArchiveSource::WaitForBytes(archive* a) {
  const qint64 at = position_.load();
  if (at >= bytes_.Size()) return 0;
  // A stop also ends an unpack that never has to wait: it is asked at every block.
  if (stop_.load()) {
    failure_ = Failure::Stopped;
    archive_set_error(a, EIO, "%s", "stopped");
    return -1;
  }
  qint64 ready = bytes_.AvailableAt(at);
  if (ready > 0) return ready;
  if (ready < 0) {
    failure_ = Failure::Lost;
    archive_set_error(a, EIO, "%s", "bytes will not arrive");
    return -1;
  }

  waitingFor_ = at;
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + stallLimit_;
  // The destructor adds the elapsed time on each way out of the wait, failed ones too.
  struct Count {
    std::atomic<qint64>& total;
    std::chrono::steady_clock::time_point began;
    ~Count() {
      total += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    }
  } count{waitedMs_, began};
  std::unique_lock lock(mutex_);
  while (true) {
    if (stop_.load()) {
      failure_ = Failure::Stopped;
      break;
    }
    // The deadline belongs to this one wait and is tested after the latest look, so bytes found in
    // the last slice still count.
    if (std::chrono::steady_clock::now() >= deadline) {
      failure_ = Failure::Stalled;
      break;
    }
    const unsigned long seen = notifications_.load();
    arrived_.wait_for(lock, kLookAgain, [&] { return notifications_ != seen || stop_.load(); });
    // Notify needs the mutex, so the availability check runs without it: a slow check does not
    // hold up the writer, and a writer that notifies under a lock of its own cannot deadlock with
    // it.
    lock.unlock();
    ready = bytes_.AvailableAt(at);
    lock.lock();
    if (ready > 0) {
      // Only success clears this; after a stall the offset stays for ThrowIfFailed's message.
      waitingFor_ = -1;
      return ready;
    }
    if (ready < 0) {
      failure_ = Failure::Lost;
      break;
    }
  }
  archive_set_error(a, EIO, "%s", failure_ == Failure::Stopped ? "stopped" : "bytes did not arrive");
  return -1;
}

la_ssize_t BlockingArchiveSource::Read(archive* a, const void** buffer) {
  const qint64 ready = WaitForBytes(a);
  if (ready <= 0) return ready < 0 ? ARCHIVE_FATAL : 0;
  const qint64 at = position_.load();
  // With 300000 bytes in all, 200000 reported ready and the position at 262144, the three bounds
  // are 200000, 131072 and 37856, so at most 37856 bytes are read.
  const qint64 want = std::min({ready, kBlockSize, bytes_.Size() - at});
  const qint64 got = bytes_.ReadAt(at, block_.data(), want);
  if (got <= 0) {
    failure_ = Failure::ReadError;
    archive_set_error(a, EIO, "read error");
    return ARCHIVE_FATAL;
  }
  position_ = at + got;
  *buffer = block_.data();
  return la_ssize_t(got);
}

la_int64_t BlockingArchiveSource::Seek(la_int64_t offset, int whence) {
  qint64 base = 0;
  if (whence == SEEK_CUR) base = position_.load();
  else if (whence == SEEK_END) base = bytes_.Size();
  else if (whence != SEEK_SET) return ARCHIVE_FATAL;
  // For a size of 1000, SEEK_END with -32 gives 968. A target equal to the size is accepted, and
  // the next Read then reports the end.
  const qint64 target = base + offset;
  if (target < 0 || target > bytes_.Size()) return ARCHIVE_FATAL;
  position_ = target;
  return target;
}

} // namespace solvane
