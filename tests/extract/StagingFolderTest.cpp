// Staged files reach the target only once confirmed, a move cut short by a
// kill finishes on the next try, and a discard leaves the target as it was.
#include "extract/ArchiveErrors.h"
#include "extract/SevenZipReader.h"
#include "extract/StagingFolder.h"

#include "ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using test::Sandbox;

// A target with an older installation, and the new tree unpacked into the
// staging folder of "new.7z".
struct StagedInstall {
  Sandbox box;
  QString source = box.file("source");
  QString target = box.file("target");
  QString installedBefore = box.file("before");

  StagedInstall() {
    test::MakeSampleTree(source);
    for (const QString root : {"target/", "before/"}) {
      box.write(root + "readme.txt", "the old readme\n");
      box.write(root + "keep/mine.txt", "not from the archive\n");
    }
    const QString tool = test::FindTool("7zz");
    if (!tool.isEmpty()) test::RunTool(tool, {"a", "-t7z", "-bd", box.file("new.7z"), "."}, source);
  }
};

TEST(StagingFolder, ConfirmedFilesMoveIntoPlaceAndAMoveCutShortFinishesOnTheNextTry) {
  if (test::FindTool("7zz").isEmpty()) GTEST_SKIP() << "7zz is not installed";
  StagedInstall s;
  StagingFolder staging(s.target, "new.7z");
  SevenZipReader reader;
  reader.Open(s.box.file("new.7z"));
  reader.ExtractAll(staging.Path());

  EXPECT_THROW(staging.MoveIntoPlace(), ArchiveError);  // not confirmed yet
  EXPECT_EQ(Sandbox::read(s.target + "/readme.txt"), "the old readme\n");
  staging.Confirm();
  EXPECT_TRUE(staging.Confirmed());

  // A kill after two renames: those files are in place, the rest staged.
  ASSERT_EQ(std::rename(QFile::encodeName(staging.Path() + "/readme.txt").constData(),
                        QFile::encodeName(s.target + "/readme.txt").constData()), 0);
  QDir().mkpath(s.target + "/bin");
  ASSERT_EQ(std::rename(QFile::encodeName(staging.Path() + "/bin/run.sh").constData(),
                        QFile::encodeName(s.target + "/bin/run.sh").constData()), 0);

  StagingFolder again(s.target, "new.7z");
  ASSERT_TRUE(again.Confirmed());
  again.MoveIntoPlace();
  EXPECT_FALSE(again.Exists());
  EXPECT_FALSE(QFileInfo::exists(s.target + "/.solvane-staging"));
  // The new tree, and the file the archive does not name kept.
  EXPECT_EQ(Sandbox::read(s.target + "/keep/mine.txt"), "not from the archive\n");
  QDir(s.target + "/keep").removeRecursively();
  test::ExpectSameTree(s.source, s.target);
}

TEST(StagingFolder, ADiscardLeavesTheInstalledFilesAsTheyWere) {
  if (test::FindTool("7zz").isEmpty()) GTEST_SKIP() << "7zz is not installed";
  StagedInstall s;
  StagingFolder staging(s.target, "new.7z");
  SevenZipReader reader;
  reader.Open(s.box.file("new.7z"));
  reader.ExtractAll(staging.Path());
  staging.Discard();
  EXPECT_FALSE(staging.Exists());
  test::ExpectSameTree(s.installedBefore, s.target);
}

// What a killed run left staged: a confirmed archive's items go into place,
// an unconfirmed one's go, and the target keeps what it held besides.
TEST(StagingFolder, RecoveryFinishesConfirmedMovesAndRemovesWhatWasNotConfirmed) {
  Sandbox box;
  const QString target = box.file("target/");
  box.write("target/keep/mine.txt", "the user's\n");
  box.write("target/data/a.bin", "old a\n");
  box.write("target/data/b.bin", "old b\n");
  StagingFolder confirmed(target, StagingFolder::NameFor("modules/a.7z", 3));
  StagingFolder unconfirmed(target, StagingFolder::NameFor("modules/b.7z", 4));
  box.write(confirmed.Path().mid(box.path().size()) + "/data/a.bin", "new a\n");
  box.write(confirmed.Path().mid(box.path().size()) + "/data/sub/c.bin", "new c\n");
  box.write(unconfirmed.Path().mid(box.path().size()) + "/data/b.bin", "new b\n");
  confirmed.Confirm();

  const QStringList lines = StagingFolder::Recover(target);
  EXPECT_EQ(lines.size(), 2);
  EXPECT_EQ(Sandbox::read(target + "data/a.bin"), "new a\n");
  EXPECT_EQ(Sandbox::read(target + "data/sub/c.bin"), "new c\n");
  EXPECT_EQ(Sandbox::read(target + "data/b.bin"), "old b\n");
  EXPECT_EQ(Sandbox::read(target + "keep/mine.txt"), "the user's\n");
  EXPECT_FALSE(QFileInfo::exists(target + ".solvane-staging"));
  EXPECT_TRUE(StagingFolder::Recover(target).isEmpty());
}

// Attempts at several archives, or a retried one beside the attempt it set
// aside, begin and end at once below one target: each one's folder is made
// while others leave the staging root empty and remove it.
TEST(StagingFolder, AttemptsBeginningWhileOthersEndEachGetTheirFolder) {
  Sandbox box;
  const QString target = box.file("target/");
  QDir().mkpath(target);
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        StagingFolder staging(target, StagingFolder::NameFor("a.7z", t * kRounds + i));
        try {
          staging.Create();
          QFile item(staging.Path() + "/item.txt");
          if (!item.open(QIODevice::WriteOnly)) throw ArchiveError("cannot write into " + staging.Path());
          item.close();
          staging.Discard();
        } catch (const ArchiveError& e) {
          if (failed++ == 0) ADD_FAILURE() << e.what();
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(QFileInfo::exists(target + ".solvane-staging"));
}

} // namespace
} // namespace solvane
