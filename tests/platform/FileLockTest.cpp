/*
 * Checks how IsFileInUse() and FolderLock deal with flock locks held by others. FlockHolder plays
 * the other program: flock locks belong to an open file description, and it opens its own, so it
 * conflicts with the tested code even inside one process. The tests take a lock on one side, look
 * from the other, then release it and look again.
 */
#include "platform/FileLock.h"

#include "platform/FlockHolder.h"
#include "support/Sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace solvane {
namespace {

using test::FlockHolder;
using test::Sandbox;

TEST(IsFileInUse, FreeMissingAndFolderPathsAreNotInUse) {
  Sandbox box;
  box.write("free.txt", "x");
  QDir().mkpath(box.file("folder"));
  for (const char* relative : {"free.txt", "missing.txt", "folder", "missing/below.txt"}) {
    SCOPED_TRACE(relative);
    EXPECT_FALSE(IsFileInUse(box.file(relative)));
  }
  EXPECT_FALSE(IsFileInUse(QString()));
}

TEST(IsFileInUse, AnExclusiveLockOfAnotherHolderMakesItInUse) {
  Sandbox box;
  const QString path = box.write("log.html", "x");
  FlockHolder holder(path, LOCK_EX);
  ASSERT_TRUE(holder.locked());
  EXPECT_TRUE(IsFileInUse(path));
  holder.release();
  EXPECT_FALSE(IsFileInUse(path));

  // The probe itself leaves no lock behind.
  FlockHolder after(path, LOCK_EX);
  EXPECT_TRUE(after.locked());
}

TEST(IsFileInUse, SharedLocksAndPlainOpenFilesDoNotCount) {
  Sandbox box;
  const QString path = box.write("state.xml", "x");
  FlockHolder reader(path, LOCK_SH);
  ASSERT_TRUE(reader.locked());
  EXPECT_FALSE(IsFileInUse(path));
  // This handle takes no flock lock, so it must not matter even though it is open for writing. The
  // reader's shared lock is still held.
  QFile open(path);
  ASSERT_TRUE(open.open(QIODevice::ReadWrite));
  EXPECT_FALSE(IsFileInUse(path));
}

bool OpensForReadWrite(const QString& path) {
  // A real open is tried instead of reading permission bits, because those do not stop root.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(IsFileInUse, AFileThatCannotBeOpenedForWritingIsInUse) {
  Sandbox box;
  QString path = box.write("readonly.txt", "x");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
  // Root opens any regular file; a read-only kernel attribute refuses it too.
  if (OpensForReadWrite(path)) path = "/sys/devices/system/cpu/possible";
  if (!QFileInfo(path).isFile() || OpensForReadWrite(path)) GTEST_SKIP() << "no file here refuses writing";
  EXPECT_TRUE(IsFileInUse(path));
}

TEST(FolderLock, OneHolderAtATimeUntilItLetsGo) {
  Sandbox box;
  const QString folder = box.file("target");
  ASSERT_TRUE(QDir().mkpath(folder));

  FolderLock first;
  ASSERT_TRUE(first.TryLock(folder));
  // A second open of the folder would conflict with the first one's lock even within this process,
  // so asking again must not fail on the holder's own lock, nor may the trailing slash make it
  // another folder.
  EXPECT_TRUE(first.TryLock(folder + "/")) << "the holder asking again keeps it";
  {
    FolderLock second;
    EXPECT_FALSE(second.TryLock(folder)) << "a second installer on the same folder";
    // A shared request is refused by an exclusive lock but not by a shared one, so this also shows
    // which kind FolderLock takes.
    FlockHolder other(folder, LOCK_SH);
    EXPECT_FALSE(other.locked()) << "another program sees the folder locked";
  }
  first.Release();
  FolderLock third;
  EXPECT_TRUE(third.TryLock(folder));
  FolderLock fourth;
  EXPECT_FALSE(fourth.TryLock(box.file("missing"))) << "a folder that is not there cannot be held";
  // Moving to another folder lets the first one go.
  ASSERT_TRUE(QDir().mkpath(box.file("other")));
  EXPECT_TRUE(third.TryLock(box.file("other")));
  FolderLock fifth;
  EXPECT_TRUE(fifth.TryLock(folder));
}

TEST(FolderLock, AFolderHeldByAnotherProgramIsRefused) {
  Sandbox box;
  const QString folder = box.file("target");
  ASSERT_TRUE(QDir().mkpath(folder));
  FlockHolder other(folder, LOCK_EX);
  ASSERT_TRUE(other.locked());
  FolderLock lock;
  EXPECT_FALSE(lock.TryLock(folder));
  other.release();
  // The same object succeeds after its refusal, so a failed TryLock() leaves it usable.
  EXPECT_TRUE(lock.TryLock(folder));
}

} // namespace
} // namespace solvane
