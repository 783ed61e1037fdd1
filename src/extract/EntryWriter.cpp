#include "extract/EntryWriter.h"

#include "extract/ArchiveErrors.h"

#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace solvane {
namespace {

constexpr mode_t kNeverGiven = S_IWGRP | S_IWOTH;

QString Quoted(const QByteArray& text) { return u'"' + QString::fromLocal8Bit(text) + u'"'; }

[[noreturn]] void Fail(const char* what, const QByteArray& inner, int error) {
  throw ArchiveError(QString::fromLatin1(what) + u' ' + Quoted(inner) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(error)));
}

// The umask as the kernel reports it, without setting it (umask(2) can only
// be read by changing it, which is the very race this writer avoids).
mode_t CurrentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mode_t(mask & 0777);
    }
  }
  return 022;
}

// Named components of an inner path; "" and "." carry no step.
QList<QByteArray> Steps(const QByteArray& path) {
  QList<QByteArray> steps;
  for (const QByteArray& part : path.split('/'))
    if (!part.isEmpty() && part != ".") steps.append(part);
  return steps;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Atime and mtime from the archive; what it does not store is left as it
// is (utimensat's UTIME_OMIT) or, for the access time, set to now.
void EntryTimes(archive_entry* entry, timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  if (archive_entry_atime_is_set(entry)) {
    times[0].tv_sec = archive_entry_atime(entry);
    times[0].tv_nsec = archive_entry_atime_nsec(entry);
  }
  if (archive_entry_mtime_is_set(entry)) {
    times[1].tv_sec = archive_entry_mtime(entry);
    times[1].tv_nsec = archive_entry_mtime_nsec(entry);
  }
}

// Makes room for a new item called `name`: a file or link is removed, an
// empty folder too; a folder with contents stays and the creation fails.
void RemoveInTheWay(int parent, const QByteArray& name) {
  if (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT) return;
  if (errno == EISDIR || errno == EPERM) ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

void WriteAll(int fd, const char* data, size_t size, off_t offset, const QByteArray& inner) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", inner, errno);
    }
    data += n;
    size -= size_t(n);
    offset += n;
  }
}

} // namespace

EntryWriter::EntryWriter(QByteArray root) : root_(std::move(root)), dropped_(kNeverGiven | CurrentUmask()) {
  rootFd_ = ::open(root_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) Fail("Cannot open the folder", root_, errno);
}

EntryWriter::~EntryWriter() {
  CloseQuietly(parentFd_);
  CloseQuietly(rootFd_);
}

void EntryWriter::LimitBytes(qint64 limit, std::function<QString(qint64)> message) {
  limit_ = limit;
  tooLarge_ = std::move(message);
}

void EntryWriter::Count(qint64 bytes) {
  if (__builtin_add_overflow(written_, bytes, &written_)) written_ = std::numeric_limits<qint64>::max();
  if (limit_ >= 0 && written_ > limit_)
    throw ArchiveTooLargeError(tooLarge_ ? tooLarge_(written_) : QStringLiteral("The archive unpacks to too many bytes."));
}

mode_t EntryWriter::ModeFor(archive_entry* entry) const { return archive_entry_perm(entry) & 0777 & ~dropped_; }

int EntryWriter::ParentFolder(const QList<QByteArray>& steps, const QByteArray& inner) {
  QByteArray key;
  for (qsizetype i = 0; i + 1 < steps.size(); ++i) key += steps[i] + '/';
  if (parentFd_ >= 0 && key == parentKey_) return parentFd_;
  CloseQuietly(parentFd_);
  parentFd_ = -1;

  int current = ::dup(rootFd_);
  if (current < 0) Fail("Cannot open the folder", root_, errno);
  const mode_t folderMode = 0777 & ~dropped_;
  for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
    const char* step = steps[i].constData();
    int next = ::openat(current, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno != ENOENT) {
      const int error = errno;
      struct stat st {};
      const bool known = ::fstatat(current, step, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (known && S_ISLNK(st.st_mode)) {
        ::close(current);
        throw ArchiveError(QStringLiteral("Cannot create ") + Quoted(inner) +
                           QStringLiteral(": a link on disk lies on its path (") + Quoted(steps[i]) + u')');
      }
      // A file where a folder belongs is replaced by the folder; a folder
      // that cannot be opened is an error.
      if (!known || S_ISDIR(st.st_mode) || ::unlinkat(current, step, 0) != 0) {
        ::close(current);
        Fail("Cannot open a folder for", inner, error);
      }
    }
    if (next < 0) {
      if (::mkdirat(current, step, folderMode) == 0) {
        QByteArray made;
        for (qsizetype j = 0; j <= i; ++j) made += steps[j] + '/';
        made_.insert(made);
      } else if (errno != EEXIST) {
        const int error = errno;
        ::close(current);
        Fail("Cannot create a folder for", inner, error);
      }
      next = ::openat(current, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int error = errno;
    ::close(current);
    if (next < 0) Fail("Cannot open a folder for", inner, error);
    current = next;
  }
  parentKey_ = key;
  parentFd_ = current;
  return current;
}

void EntryWriter::Write(archive* in, archive_entry* entry, const QByteArray& inner) {
  const QList<QByteArray> steps = Steps(inner);
  if (steps.isEmpty()) return; // the folder itself
  for (const QByteArray& step : steps)
    if (step == "..") throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(inner) + QStringLiteral(" lies outside the target folder."));
  const int parent = ParentFolder(steps, inner);
  const QByteArray& name = steps.last();
  switch (archive_entry_filetype(entry)) {
  case AE_IFREG: WriteFile(in, entry, parent, name, inner); break;
  case AE_IFDIR: WriteFolder(entry, parent, steps, inner); break;
  case AE_IFLNK: WriteLink(entry, parent, name, inner); break;
  default:
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(inner) + QStringLiteral(" is not a file, folder or link."));
  }
}

void EntryWriter::WriteFile(archive* in, archive_entry* entry, int parent, const QByteArray& name,
                            const QByteArray& inner) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name.constData(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST) {
    RemoveInTheWay(parent, name);
    fd = ::openat(parent, name.constData(), kFlags, 0600);
  }
  if (fd < 0) Fail("Cannot create", inner, errno);

  try {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t end = 0;
    for (;;) {
      const int r = archive_read_data_block(in, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      // A warning here is a CRC mismatch: the data is damaged.
      if (r != ARCHIVE_OK) {
        const char* text = archive_error_string(in);
        throw ArchiveError(QStringLiteral("Cannot read ") + Quoted(inner) + QStringLiteral(": ") +
                           (text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error")));
      }
      // A block that reaches past what was written extends the file by the
      // difference, counted before it is written.
      const la_int64_t blockEnd = offset + la_int64_t(size);
      if (blockEnd > end) Count(blockEnd - end);
      WriteAll(fd, static_cast<const char*>(block), size, off_t(offset), inner);
      end = std::max<la_int64_t>(end, blockEnd);
    }
    // A file that ends in a hole gets its full length.
    if (archive_entry_size_is_set(entry) && end < archive_entry_size(entry)) {
      Count(archive_entry_size(entry) - end);
      if (::ftruncate(fd, off_t(archive_entry_size(entry))) != 0) Fail("Cannot write", inner, errno);
    }
    if (::fchmod(fd, ModeFor(entry)) != 0) Fail("Cannot set the mode of", inner, errno);
    timespec times[2];
    EntryTimes(entry, times);
    if (::futimens(fd, times) != 0) Fail("Cannot set the times of", inner, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) Fail("Cannot write", inner, errno);
}

void EntryWriter::WriteFolder(archive_entry* entry, int parent, const QList<QByteArray>& steps,
                              const QByteArray& inner) {
  const QByteArray& name = steps.last();
  PendingFolder folder{root_ + steps.join('/'), true, ModeFor(entry), {}};
  // The owner keeps full access until Finish, so the folder can be filled.
  if (::mkdirat(parent, name.constData(), 0700) == 0) {
    made_.insert(steps.join('/') + '/');
  } else {
    struct stat st {};
    if (errno != EEXIST || ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      Fail("Cannot create", inner, errno);
    if (S_ISDIR(st.st_mode)) {
      // Only a folder that was there before this archive keeps its mode.
      folder.created = made_.contains(steps.join('/') + '/');
    } else {
      RemoveInTheWay(parent, name);
      if (::mkdirat(parent, name.constData(), 0700) != 0) Fail("Cannot create", inner, errno);
      made_.insert(steps.join('/') + '/');
    }
  }
  EntryTimes(entry, folder.times);
  folders_.push_back(std::move(folder));
}

void EntryWriter::WriteLink(archive_entry* entry, int parent, const QByteArray& name, const QByteArray& inner) {
  const char* target = archive_entry_symlink(entry);
  if (target == nullptr) throw ArchiveError(QStringLiteral("Link ") + Quoted(inner) + QStringLiteral(" has no target."));
  if (::symlinkat(target, parent, name.constData()) != 0) {
    if (errno != EEXIST) Fail("Cannot create", inner, errno);
    RemoveInTheWay(parent, name);
    if (::symlinkat(target, parent, name.constData()) != 0) Fail("Cannot create", inner, errno);
  }
  timespec times[2];
  EntryTimes(entry, times);
  if (::utimensat(parent, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
    Fail("Cannot set the times of", inner, errno);
}

void EntryWriter::Finish() {
  CloseQuietly(parentFd_);
  parentFd_ = -1;
  parentKey_.clear();
  // Deepest first: setting a folder's times must come after its contents,
  // and a folder without write permission must not be closed too early.
  std::stable_sort(folders_.begin(), folders_.end(),
                   [](const PendingFolder& a, const PendingFolder& b) { return a.path.size() > b.path.size(); });
  for (const PendingFolder& folder : folders_) {
    const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail("Cannot finish the folder", folder.path, errno);
    const bool done = (!folder.created || ::fchmod(fd, folder.mode) == 0) && ::futimens(fd, folder.times) == 0;
    const int error = errno;
    ::close(fd);
    if (!done) Fail("Cannot finish the folder", folder.path, error);
  }
  folders_.clear();
}

} // namespace solvane
