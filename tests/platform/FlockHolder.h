#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace solvane::test {

// Another holder of a file: its own open file description with a flock on it,
// as a second program would have. Released on destruction.
class FlockHolder {
public:
  FlockHolder(const QString& path, int operation)
      : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~FlockHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

  bool locked() const { return locked_; }
  void release() {
    ::flock(fd_, LOCK_UN);
    locked_ = false;
  }

private:
  int fd_;
  bool locked_ = false;
};

} // namespace solvane::test
