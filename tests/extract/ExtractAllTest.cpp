// The offline worker: archives on the media unpacked one after another, the
// animation archive through a slot thread, progress, and where it stops.
#include "extract/ExtractionSlots.h"
#include "extract/TExtractAll.h"

#include "ArchiveFixtures.h"
#include "FakeExtractionHost.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include "util/Sha256.h"

#include <QDirIterator>
#include <QReadWriteLock>

#include <archive_entry.h>
#include <gtest/gtest.h>

namespace solvane {
namespace {

using Progress = test::RecordingProgress::Step;
using test::Sandbox;

// Runs the offline worker over three small archives in a media folder and compares what it
// completed, what it left queued and what the fake host recorded. The fixture's own worker serves
// the ordinary run; the table tests build a new host, slots, lock, queues and worker per row, so
// that logs and target folders do not mix. Order matters: paths and list are set before start(),
// then come the finished signal, the end of the worker's thread and the end of the slot threads,
// and only then are results read.
class ExtractAllTest : public testing::Test {
protected:
  ExtractAllTest() {
    test::WriteSevenZipWithLibarchive(media() + "brain.wmv.7z", {{"brain.wmv", AE_IFREG, "video", {}}});
    test::WriteSevenZipWithLibarchive(media() + "a.7z", {{"a/a.txt", AE_IFREG, "a\n", {}}});
    test::WriteSevenZipWithLibarchive(media() + "b.7z", {{"b/b.txt", AE_IFREG, "b\n", {}}});
    worker.Path = media();
    worker.TargetDir = target();
    worker.ToExtract = list;
    // Connected without a context object, so the lambda runs on whichever thread emits the signal.
    // Counting on the window's thread alone turns a signal from another thread into a timeout in
    // run().
    QObject::connect(&worker, &TExtractAll::finished, [this] {
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++finishedOnWindowThread;
    });
  }

  // Runs the worker to its end, then waits for the slot threads it started.
  void run() {
    worker.start();
    EXPECT_TRUE(test::waitFor([&] { return finishedOnWindowThread == 1; }, std::chrono::seconds(60)));
    worker.wait();
    // Comes after worker.wait(), because the worker hands over the animation archive and could
    // otherwise still add a slot.
    extractions.WaitForExtractions();
  }

  QString media() const { return box.file("media/"); }
  QString target() const { return box.file("solvane/"); }

  Sandbox box;
  test::FakeExtractionHost host{box.file("solvane/")};
  ExtractionSlots extractions{host};
  QReadWriteLock lock{QReadWriteLock::Recursive};
  FileQueues queues;
  // Built from the four members above, so it is declared after them and destroyed before them.
  TExtractAll worker{host, extractions, lock, queues};
  const TFiles list = {{"brain.wmv.7z", {}, 10}, {"a.7z", {}, 20}, {"b.7z", {}, 30}};
  int finishedOnWindowThread = 0;
};

TEST_F(ExtractAllTest, UnpacksTheMediaArchivesInOrder) {
  // Has the name of the animation's copy in the target folder. If the worker kept it, this text
  // would be unpacked instead of the archive and fail.
  box.write("solvane/brain.wmv.7z", "a stale copy from an earlier run");
  run();

  // Two steps per archive, before and after it, with the sizes added up: 10 for the animation, 10
  // + 20 = 30 after a.7z, 30 + 30 = 60 after b.7z.
  EXPECT_EQ(host.progress.steps(), (QList<Progress>{{0, "brain.wmv.7z"}, {10, "brain.wmv.7z"}, {10, "a.7z"},
                                              {30, "a.7z"}, {30, "b.7z"}, {60, "b.7z"}}));
  EXPECT_EQ(worker.Completed, list);
  EXPECT_TRUE(worker.ToExtract.isEmpty());
  EXPECT_EQ(Sandbox::read(target() + "a/a.txt"), "a\n");
  EXPECT_EQ(Sandbox::read(target() + "b/b.txt"), "b\n");
  // The media stay untouched; the animation's copy is unpacked and deleted.
  for (const char* name : {"brain.wmv.7z", "a.7z", "b.7z"}) EXPECT_TRUE(QFileInfo::exists(media() + name)) << name;
  EXPECT_FALSE(QFileInfo::exists(target() + "brain.wmv.7z"));
  EXPECT_EQ(host.animations(), QList<bool>{true});
  EXPECT_EQ(host.log.in("Black"), QStringList{"Extracted with success:brain.wmv.7z"});
  EXPECT_TRUE(host.log.in("Red").isEmpty());
  EXPECT_EQ(host.callsOffWindowThread(), 0);
}

TEST_F(ExtractAllTest, StopsAtAnArchiveItCannotUnpackAndReportsIt) {
  const struct {
    const char* name;
    const char* broken;
    bool missing; // else damaged
    // Archives completed before the stop, which is also the index in the list of the one that
    // fails.
    qsizetype handled;
  } cases[] = {{"missing b", "b.7z", true, 2}, {"damaged b", "b.7z", false, 2}, {"missing animation", "brain.wmv.7z", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox run;
    const QString mediaDir = run.file("media/");
    test::FakeExtractionHost runHost(run.file("solvane/"));
    ExtractionSlots runSlots(runHost);
    QReadWriteLock runLock(QReadWriteLock::Recursive);
    FileQueues runQueues;
    TExtractAll runWorker(runHost, runSlots, runLock, runQueues);
    int finished = 0;
    QObject::connect(&runWorker, &TExtractAll::finished, [&] { ++finished; });
    for (const char* name : {"brain.wmv.7z", "a.7z", "b.7z"})
      if (QString(name) != c.broken || !c.missing) test::WriteSevenZipWithLibarchive(mediaDir + name, {{name + QByteArray(".txt"), AE_IFREG, "x", {}}});
    // Overwrites the sound archive the loop above has just written.
    if (!c.missing) run.write(QString("media/") + c.broken, "damaged");
    runWorker.Path = mediaDir;
    runWorker.TargetDir = run.file("solvane/");
    runWorker.ToExtract = list;

    runWorker.start();
    EXPECT_TRUE(test::waitFor([&] { return finished == 1; }, std::chrono::seconds(60)));
    runWorker.wait();
    runSlots.WaitForExtractions();

    EXPECT_EQ(runWorker.Completed, list.mid(0, c.handled));
    // The failing archive stays at the head of the queue with those behind it: for a broken b.7z
    // that is b.7z alone, for a missing animation the whole list.
    EXPECT_EQ(runWorker.ToExtract, list.mid(c.handled));
    const QString archive = mediaDir + c.broken;
    const QStringList red = runHost.log.in("Red");
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].startsWith("Extract: " + archive + " - ")) << red[0].toStdString();
    ASSERT_EQ(runHost.failed().size(), 1);
    EXPECT_EQ(runHost.failed()[0].first, archive);
    // The failing archive reports its first step but not its second: 2 * 2 + 1 = 5 for b.7z, 1 for
    // the animation.
    EXPECT_EQ(runHost.progress.steps().size(), 2 * c.handled + 1);
    EXPECT_EQ(runHost.callsOffWindowThread(), 0);
  }
}

} // namespace
} // namespace solvane

namespace solvane {
namespace {

// A signed channel on media: an archive that does not match its digest is
// not unpacked; the worker stops there like at a damaged archive, and the
// target keeps nothing of it.
TEST_F(ExtractAllTest, WithDigestsRequiredAnArchiveThatDoesNotMatchIsNotUnpacked) {
  // Digests come from the fixture's sound archives, so a "tampered" row simply carries the real
  // digest of a different file.
  const auto digest = [this](const char* name) { return FileSHA256(media() + name); };
  const struct {
    const char* name;
    TFiles list;
    QStringList unpacked;
    qsizetype handled;
  } cases[] = {
      {"all match", {{"a.7z", {}, 20, digest("a.7z")}, {"b.7z", {}, 30, digest("b.7z")}}, {"a/a.txt", "b/b.txt"}, 2},
      {"b tampered", {{"a.7z", {}, 20, digest("a.7z")}, {"b.7z", {}, 30, digest("a.7z")}}, {"a/a.txt"}, 1},
      {"a without digest", {{"a.7z", {}, 20}, {"b.7z", {}, 30, digest("b.7z")}}, {}, 0},
      {"animation tampered", {{"brain.wmv.7z", {}, 10, digest("a.7z")}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox run;
    test::FakeExtractionHost runHost(run.file("solvane/"));
    ExtractionSlots runSlots(runHost);
    QReadWriteLock runLock(QReadWriteLock::Recursive);
    FileQueues runQueues;
    TExtractAll runWorker(runHost, runSlots, runLock, runQueues);
    int finished = 0;
    QObject::connect(&runWorker, &TExtractAll::finished, [&] { ++finished; });
    runWorker.Path = media();
    runWorker.TargetDir = run.file("solvane/");
    runWorker.ToExtract = c.list;
    // The other tests leave this unset, and their entries without a digest are unpacked.
    runWorker.RequireDigest = true;
    runWorker.start();
    EXPECT_TRUE(test::waitFor([&] { return finished == 1; }, std::chrono::seconds(60)));
    runWorker.wait();
    runSlots.WaitForExtractions();
    EXPECT_EQ(runWorker.Completed.size(), c.handled);
    QStringList files;
    // Lists whatever is left in the target, so a copy of the refused animation archive would show
    // up here too.
    QDirIterator it(run.file("solvane/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next().mid(run.file("solvane/").size());
    files.sort();
    EXPECT_EQ(files, c.unpacked);
    if (c.handled < c.list.size()) {
      ASSERT_FALSE(runHost.log.in("Red").isEmpty());
      // The archives themselves are sound, so the wording shows that the digest stopped the worker
      // and not a failed unpack.
      EXPECT_TRUE(runHost.log.in("Red").first().contains("signed digest")) << runHost.log.in("Red").first().toStdString();
    }
  }
}

} // namespace
} // namespace solvane
