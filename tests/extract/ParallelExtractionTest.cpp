// Several readers unpacking at once, as the extraction threads do.
#include "extract/SevenZipReader.h"

#include "ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace solvane {
namespace {

// The process umask as the kernel reports it, read without changing it.
mode_t UmaskNow() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return mode_t(-1);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("Umask:")) return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
  return mode_t(-1);
}

// Several readers unpack at once while another thread of the process creates
// files of its own. No file of either may come out writable by group or
// world, and the umask must never change: a writer that sets it to 0 even
// for a moment exposes every file the process creates meanwhile.
TEST(ParallelExtraction, KeepsTheUmaskAndTheModes) {
  constexpr int kThreads = 8;
  constexpr int kItems = 1500;
  constexpr int kBystanderFiles = 3000;
  test::Sandbox box;
  std::vector<test::HostileItem> items;
  for (int i = 0; i < kItems; ++i)
    items.push_back({"d" + QByteArray::number(i % 20) + "/f" + QByteArray::number(i), AE_IFREG, "x", {}, 0666});
  const QString archivePath = box.file("many.7z");
  test::WriteSevenZipWithLibarchive(archivePath, items);
  ASSERT_TRUE(QDir().mkpath(box.file("bystander")));

  const mode_t previous = umask(022);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        SevenZipReader reader;
        reader.Open(archivePath);
        reader.ExtractAll(box.file(QString("target%1/").arg(t)));
      } catch (const std::exception&) {
        ++failures;
      }
    });
  // Creates files with mode 0666 as any code would, so only the umask
  // decides their mode; it stops early once the readers are done.
  std::atomic<bool> readersDone{false};
  int umaskChanges = 0;
  std::thread bystander([&] {
    const QByteArray folder = QFile::encodeName(box.file("bystander/"));
    for (int i = 0; i < kBystanderFiles && !readersDone.load(); ++i) {
      const int fd = ::open((folder + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) ::close(fd);
      if (i % 10 == 0 && UmaskNow() != mode_t(022)) ++umaskChanges;
    }
  });
  for (std::thread& thread : threads) thread.join();
  readersDone = true;
  bystander.join();
  const mode_t after = umask(previous);
  EXPECT_EQ(umaskChanges, 0);

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(after, mode_t(022));
  int files = 0, writableByOthers = 0;
  QDirIterator it(box.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith("many.7z")) continue;
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    if (S_ISREG(st.st_mode) && !path.contains("/bystander/")) ++files;
    if (st.st_mode & 022) ++writableByOthers;
  }
  EXPECT_EQ(files, kThreads * kItems);
  EXPECT_EQ(writableByOthers, 0);
}

} // namespace
} // namespace solvane
