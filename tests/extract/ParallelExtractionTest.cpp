// Several readers unpacking at once, as the extraction threads do.
#include "extract/SevenZipReader.h"

#include "ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QDirIterator>
#include <QFile>

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace solvane {
namespace {

// libarchive's disk writer sets the umask to 0 and back for every item; run
// without a common lock, parallel writers leave the process umask at 0 and
// create world-writable files.
TEST(ParallelExtraction, KeepsTheUmaskAndTheModes) {
  constexpr int kThreads = 8;
  constexpr int kItems = 1500;
  test::Sandbox box;
  std::vector<test::HostileItem> items;
  for (int i = 0; i < kItems; ++i)
    items.push_back({"d" + QByteArray::number(i % 20) + "/f" + QByteArray::number(i), AE_IFREG, "x", {}, 0666});
  const QString archivePath = box.file("many.7z");
  test::WriteSevenZipWithLibarchive(archivePath, items);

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
  for (std::thread& thread : threads) thread.join();
  const mode_t after = umask(previous);

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(after, mode_t(022));
  int files = 0, writableByOthers = 0;
  QDirIterator it(box.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith("many.7z")) continue;
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    if (S_ISREG(st.st_mode)) ++files;
    if (st.st_mode & 022) ++writableByOthers;
  }
  EXPECT_EQ(files, kThreads * kItems);
  EXPECT_EQ(writableByOthers, 0);
}

} // namespace
} // namespace solvane
