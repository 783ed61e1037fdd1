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
  QFile open(path);
  ASSERT_TRUE(open.open(QIODevice::ReadWrite));
  EXPECT_FALSE(IsFileInUse(path));
}

bool OpensForReadWrite(const QString& path) {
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

} // namespace
} // namespace solvane
