#include "platform/FileLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace solvane {
namespace {

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

} // namespace

bool IsFileInUse(const QString& Path) {
  const QFileInfo info(Path);
  if (Path.isEmpty() || !info.exists() || info.isDir()) return false;

  // O_NONBLOCK: a file under a conflicting lease reports EWOULDBLOCK instead of
  // stalling the caller.
  const QByteArray native = QFile::encodeName(Path);
  FileDescriptor fd(::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return true;

  // A shared probe fails only against an exclusive lock of another holder, so
  // two threads probing the same file never see each other as "in use".
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

bool FolderLock::TryLock(const QString& Folder) {
  const QString folder = QFileInfo(Folder).absoluteFilePath();
  if (fd_ >= 0 && folder == folder_) return true;
  Release();
  const QByteArray native = QFile::encodeName(folder);
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  folder_ = folder;
  return true;
}

void FolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.clear();
}

} // namespace solvane
