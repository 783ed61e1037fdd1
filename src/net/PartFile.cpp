#include "net/PartFile.h"

#include "util/AppError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane {

namespace {

[[noreturn]] void ThrowFileError(const QString& what, const QString& path, int error) {
  throw WriteError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))), error);
}

// A descriptor closed on scope exit.
class UniqueFd {
public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Appends all of `in` to `out` at offset `outOffset`, inside the kernel where
// the file systems allow it and by read/write otherwise. Returns the offset
// after the last byte written.
qint64 AppendFile(int in, int out, qint64 outOffset, const QString& inPath, const QString& outPath) {
  loff_t to = outOffset;
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, &to, std::size_t(1) << 30, 0);
      if (n > 0) continue;
      if (n == 0) return to;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        ThrowFileError(QStringLiteral("Cannot append"), inPath, errno);
      kernelCopy = false;  // fall back from where the kernel stopped
      if (::lseek(in, to - outOffset, SEEK_SET) < 0) ThrowFileError(QStringLiteral("Cannot seek"), inPath, errno);
    }
    char buffer[1 << 16];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) return to;
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(QStringLiteral("Cannot read"), inPath, errno);
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::pwrite(out, buffer + done, static_cast<std::size_t>(got - done), to);
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(QStringLiteral("Cannot write"), outPath, errno);
      }
      done += put;
      to += put;
    }
  }
}

} // namespace

PartFile::PartFile(const QString& path) : path_(path) {
  fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowFileError(QStringLiteral("Cannot open"), path, errno);
}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PartFile::Truncate(qint64 length) {
  buffer_.clear();
  if (::ftruncate(fd_, length) != 0) ThrowFileError(QStringLiteral("Cannot truncate"), path_, errno);
  position_ = length;
}

void PartFile::Seek(qint64 offset) {
  buffer_.clear();
  position_ = offset;
}

void PartFile::Write(const char* data, std::size_t size) {
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  if (buffer_.size() + size > kBufferSize) Flush();
  if (size >= kBufferSize) {
    WriteThrough(data, size);
    return;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

void PartFile::Flush() {
  if (buffer_.empty()) return;
  WriteThrough(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void PartFile::WriteThrough(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::pwrite(fd_, data, size, position_);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(QStringLiteral("Cannot write"), path_, errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    position_ += put;
  }
}

JoinFile::JoinFile(const QString& target) : path_(NameFor(target)) {
  fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowFileError(QStringLiteral("Cannot open"), path_, errno);
}

JoinFile::~JoinFile() {
  if (fd_ >= 0) ::close(fd_);
}

void JoinFile::CopyIn(const QString& part, qint64 offset) {
  UniqueFd in(::open(QFile::encodeName(part).constData(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) ThrowFileError(QStringLiteral("Cannot open"), part, errno);
  AppendFile(in.get(), fd_, offset, part, path_);
}

void JoinFile::RenameTo(const QString& target) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target).constData()) != 0)
    ThrowFileError(QStringLiteral("Cannot rename to"), target, errno);
}

void JoinPartFiles(const QStringList& parts, const QString& target) {
  if (parts.isEmpty()) throw AppError(QStringLiteral("No part files to join into ") + target);
  if (parts.size() == 1) {
    // The one part file holds the whole file: it becomes the target in one
    // rename, and a kill at any moment leaves it or the target.
    if (::rename(QFile::encodeName(parts.first()).constData(), QFile::encodeName(target).constData()) != 0)
      ThrowFileError(QStringLiteral("Cannot rename to"), target, errno);
    return;
  }
  // The parts are copied, never appended to one another: until the join file
  // is whole and renamed, every part file stays as it was, so a kill during
  // the join leaves all of them to join again.
  try {
    JoinFile join(target);
    qint64 offset = 0;
    for (const QString& part : parts) {
      const qint64 length = GetFileSizeByName(part);
      if (length < 0) ThrowFileError(QStringLiteral("Cannot open"), part, ENOENT);
      join.CopyIn(part, offset);
      offset += length;
    }
    join.RenameTo(target);
  } catch (...) {
    QFile::remove(JoinFile::NameFor(target));
    throw;
  }
}

} // namespace solvane
