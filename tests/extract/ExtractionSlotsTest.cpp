// Extraction extractions: one thread per archive handed over, completions on the
// window's thread, and the wait for all of them.
#include "extract/ExtractionSlots.h"

#include "extract/ArrivingArchive.h"

#include "ArchiveFixtures.h"
#include "FakeExtractionHost.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using test::FakeExtractionHost;
using test::Sandbox;

// Files below a folder, hidden ones included.
QStringList FilesBelowForTest(const QString& folder) {
  // A folder that does not exist gives an empty list, so a test can poll the staging folder before
  // it has been made.
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

// Archives are put straight into the host's target folder, where the slots unpack them and then
// delete them. Tests that need a separate log per row make their own host.
class ExtractionSlotsTest : public testing::Test {
protected:
  QString target() const { return box.file("target/"); }

  // An archive in the target folder holding one file with the given name.
  QString archiveWith(const QString& archiveName, const QByteArray& fileName, const QByteArray& contents = "data\n") {
    const QString path = target() + archiveName;
    // The name may contain a folder, as in "modules/c.7z", which has to exist before the archive
    // is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::WriteSevenZipWithLibarchive(path, {{fileName, AE_IFREG, contents, {}}});
    return path;
  }

  // Covers the fixture's host; tests with a host of their own repeat this check themselves.
  void TearDown() override { EXPECT_EQ(host.callsOffWindowThread(), 0); }

  Sandbox box;
  FakeExtractionHost host{box.file("target/")};
};

TEST_F(ExtractionSlotsTest, NoArchiveHandedOverReturnsAtOnce) {
  ExtractionSlots extractions(host);
  extractions.WaitForExtractions();
  EXPECT_EQ(extractions.SlotCount(), 0);
  // The caption is set even when there is nothing to wait for. The fake's phrase pattern makes it
  // "phrase:" plus the key.
  EXPECT_EQ(host.captions(), QStringList{"phrase:INSTALL_WAITEXTRACTS"});
}

TEST_F(ExtractionSlotsTest, EachArchiveGetsANewSlotThatIsEmptiedWhenItEnds) {
  ExtractionSlots extractions(host);
  const QStringList archives = {archiveWith("a.7z", "a.txt"), archiveWith("b.7z", "b.txt"),
                                archiveWith("modules/c.7z", "modules/c/c.txt")};
  // Handed over from a worker thread, as the download workers do.
  std::thread worker([&] {
    for (const QString& a : archives) extractions.Extract(a);
  });
  worker.join();
  // A slot is added during Extract itself, so the count is settled once the worker has joined,
  // whether or not the unpacking has ended.
  EXPECT_EQ(extractions.SlotCount(), 3);

  extractions.WaitForExtractions();
  ASSERT_EQ(extractions.SlotCount(), 3);
  for (qsizetype i = 0; i < 3; ++i) EXPECT_TRUE(extractions.SlotEmpty(i));
  for (const QString& a : archives) EXPECT_FALSE(QFileInfo::exists(a)) << "archive left behind: " << a.toStdString();
  // Entry names count from the target folder, not from the archive's own: modules/c.7z does not
  // unpack to modules/modules/c.
  EXPECT_EQ(Sandbox::read(target() + "modules/c/c.txt"), "data\n");
  QStringList success = host.log.in("Black");
  // The threads may end in any order, so the lines are sorted before comparing.
  success.sort();
  EXPECT_EQ(success, (QStringList{"Extracted with success:a.7z", "Extracted with success:b.7z",
                                  "Extracted with success:modules/c.7z"}));
  EXPECT_TRUE(host.log.in("Red").isEmpty());

  // A later archive gets a slot at the end; emptied extractions are not reused.
  extractions.Extract(archiveWith("d.7z", "d.txt"));
  EXPECT_EQ(extractions.SlotCount(), 4);
  extractions.WaitForExtractions();
  EXPECT_TRUE(extractions.AllSlotsEmpty());
  EXPECT_EQ(extractions.SlotCount(), 4);
  EXPECT_EQ(Sandbox::read(target() + "d.txt"), "data\n");
}

TEST_F(ExtractionSlotsTest, FailedArchivesAreLoggedInRedAndReported) {
  ExtractionSlots extractions(host);
  const QString missing = target() + "missing.7z";
  const QString damaged = target() + "damaged.7z";
  // Begins with the real 7z signature, so the file fails on what should follow it. The space after
  // \x1C also ends that escape; a letter from a to f there would be read as another hex digit.
  box.write("target/damaged.7z", "7z\xBC\xAF\x27\x1C but nothing after the signature");
  const QString hostile = target() + "hostile.7z";
  // Would land beside the target folder, in the sandbox itself, where its absence is checked
  // below. Its 5 bytes stay under the limit of 100, so the path is what gets it refused.
  test::WriteSevenZipWithLibarchive(hostile, {{"../evil.txt", AE_IFREG, "evil\n", {}}});
  // What the host says each archive may write: its own files are not the
  // product's, and 100 bytes at most.
  host.limits.reserved = {"install.xml"};
  host.limits.maxUnpacked = 100;
  // The archive lies in modules, but its entry would become install.xml in the target folder,
  // which is the reserved name.
  const QString own = archiveWith("modules/own.7z", "install.xml");
  // One byte over the limit of 100.
  const QString large = archiveWith("large.7z", "large.bin", QByteArray(101, 'x'));

  const struct {
    QString archive;
    const char* className;
    bool deleted;
  } cases[] = {{missing, "solvane::ArchiveError", false},
               {damaged, "solvane::ArchiveError", true},
               {hostile, "solvane::UnsafeEntryError", true},
               {own, "solvane::UnsafeEntryError", true},
               {large, "solvane::ArchiveTooLargeError", true}};
  for (const auto& c : cases) extractions.Extract(c.archive);
  extractions.WaitForExtractions();

  EXPECT_TRUE(host.log.in("Black").isEmpty()) << host.log.in("Black").join('\n').toStdString();
  const QStringList red = host.log.in("Red");
  const auto failed = host.failed();
  ASSERT_EQ(red.size(), 5);
  ASSERT_EQ(failed.size(), 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.toStdString());
    const QString lead = "Extract: " + c.archive + " - ";
    // Found by archive name because the order of the failures depends on the threads.
    const auto line = std::find_if(red.begin(), red.end(), [&](const QString& l) { return l.startsWith(lead); });
    ASSERT_NE(line, red.end());
    EXPECT_TRUE(line->endsWith(QString("<BR>") + c.className + "<BR>")) << line->toStdString();
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [&](const auto& f) { return f.first == c.archive && !f.second.isEmpty(); }));
    // Expects the file to be gone in all five rows: four were deleted after failing, and the
    // missing one was never there.
    EXPECT_EQ(QFileInfo::exists(c.archive), !c.deleted && c.archive != missing);
  }
  EXPECT_FALSE(QFileInfo::exists(box.file("evil.txt")));
  EXPECT_FALSE(QFileInfo::exists(target() + "install.xml"));
  EXPECT_FALSE(QFileInfo::exists(target() + "large.bin"));
  QStringList asked = host.limitsAskedFor();
  asked.sort();
  // The host is asked once per archive, by its path below the target folder, even for the archive
  // that does not exist.
  EXPECT_EQ(asked, (QStringList{"damaged.7z", "hostile.7z", "large.7z", "missing.7z", "modules/own.7z"}));
  EXPECT_TRUE(extractions.AllSlotsEmpty());
}

TEST_F(ExtractionSlotsTest, AnimationStartsOnlyWhenItsArchiveWasUnpacked) {
  // The archive's name decides, whatever its case: brain.7z holds the same video but starts
  // nothing. A damaged archive with the right name starts nothing either.
  const struct {
    const char* name;
    bool sound;
    int starts;
  } cases[] = {{"brain.wmv.7z", true, 1}, {"BRAIN.WMV.7Z", true, 1}, {"brain.wmv.7z", false, 0}, {"brain.7z", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.sound ? " sound" : " damaged"));
    Sandbox run;
    FakeExtractionHost runHost(run.file("target/"));
    const QString archive = run.file("target/") + c.name;
    if (c.sound)
      test::WriteSevenZipWithLibarchive(archive, {{"brain.wmv", AE_IFREG, "video", {}}});
    else
      run.write(QString("target/") + c.name, "not a 7z archive");
    ExtractionSlots extractions(runHost);
    extractions.Extract(archive);
    extractions.WaitForExtractions();
    // One true or an empty list. The true also says that the video was already in place when the
    // animation started.
    EXPECT_EQ(runHost.animations(), QList<bool>(c.starts, true));
    EXPECT_EQ(runHost.callsOffWindowThread(), 0);
  }
}

// Slots whose threads cannot be made: the system refuses, or nothing starts.
class UnstartableSlots : public ExtractionSlots {
public:
  UnstartableSlots(ExtractionHost& host, bool refuse) : ExtractionSlots(host), refuse_(refuse) {}

protected:
  // Drops the function it is given in both modes, so the slot has to be emptied without any thread
  // reporting its end.
  void StartThread(TExtract&, std::function<void()>) override {
    if (refuse_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }

private:
  bool refuse_;
};

TEST_F(ExtractionSlotsTest, ThreadThatDoesNotStartDoesNotKeepTheWaitWaiting) {
  const struct {
    bool refuse;
    // For the refusal just the class name is compared, since the text before it comes from the
    // standard library.
    const char* lineEnd;
  } cases[] = {{true, "<BR>std::system_error<BR>"}, {false, " - The extraction thread could not be started.<BR>solvane::AppError<BR>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refuse ? "refused" : "not started");
    test::FakeExtractionHost runHost(target());
    UnstartableSlots extractions(runHost, c.refuse);
    const QString archive = archiveWith("a.7z", "a.txt");
    extractions.Extract(archive);
    EXPECT_EQ(extractions.SlotCount(), 1);
    // Checked before the wait below, so a slot that stays occupied is reported by this message
    // first.
    ASSERT_TRUE(test::waitFor([&] { return extractions.AllSlotsEmpty(); })) << "the slot stays occupied";
    extractions.WaitForExtractions();
    const QStringList red = runHost.log.in("Red");
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].startsWith("Extract: " + archive + " - ")) << red[0].toStdString();
    EXPECT_TRUE(red[0].endsWith(c.lineEnd)) << red[0].toStdString();
    ASSERT_EQ(runHost.failed().size(), 1);
    EXPECT_EQ(runHost.failed()[0].first, archive);
    // Unlike an archive that failed while unpacking, one whose thread did not start is kept.
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(runHost.callsOffWindowThread(), 0);
  }
}

// Workers append slots while the window's thread empties others.
TEST_F(ExtractionSlotsTest, WorkersHandingOverAtOnceWhileSlotsEnd) {
  constexpr int kWorkers = 4;
  constexpr int kEach = 5;
  std::vector<QString> archives;
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 0; i < kEach; ++i)
      archives.push_back(archiveWith(QString("w%1-%2.7z").arg(w).arg(i), QString("out/w%1-%2.txt").arg(w).arg(i).toUtf8()));

  ExtractionSlots extractions(host);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      // Each worker has its own range of the list: worker 2 hands over indexes 10 to 14. The
      // archives were written beforehand, so the threads do nothing but hand over.
      for (int i = 0; i < kEach; ++i) extractions.Extract(archives[size_t(w * kEach + i)]);
    });
  // Both conditions are needed: the slots can all be empty for a moment while workers still have
  // archives to hand over. Polling before the joins lets slots be emptied while others are
  // appended.
  const bool settled =
      test::waitFor([&] { return extractions.SlotCount() == kWorkers * kEach && extractions.AllSlotsEmpty(); }, std::chrono::seconds(60));
  // Joined before the result is checked, because destroying a std::thread that is still joinable
  // ends the process.
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(settled);
  extractions.WaitForExtractions();
  EXPECT_EQ(host.log.in("Black").size(), kWorkers * kEach);
  EXPECT_EQ(test::TreeListing(target() + "out").size(), kWorkers * kEach);
}

TEST_F(ExtractionSlotsTest, DestroyingTheSlotsWaitsForRunningExtractions) {
  const QString archive = target() + "big.7z";
  QDir().mkpath(target());
  // 1 MiB of random bytes hardly compresses, which gives the thread real work to do when the scope
  // below ends.
  test::WriteSevenZipWithLibarchive(archive, {{"big.bin", AE_IFREG, test::RandomBytes(1 << 20, 5), {}}});
  {
    ExtractionSlots extractions(host);
    // No WaitForExtractions here: the destructor at the end of this scope has to do the waiting,
    // or the file could be incomplete and the archive still there.
    extractions.Extract(archive);
  }
  EXPECT_EQ(QFileInfo(target() + "big.bin").size(), 1 << 20);
  EXPECT_FALSE(QFileInfo::exists(archive));
}

// ---------------------------------------------------------------- unpacked while arriving

// The archive's bytes as its download would report them: all of them, none
// yet, or given up.
struct ArrivalGate {
  // Bytes arrived, counted from the start of the archive. Atomic, as is the flag below, because
  // the test changes them while an unpacking thread may be asking.
  std::atomic<qint64> upTo{0};
  std::atomic<bool> lost{false};
  std::shared_ptr<ArrivingBytes> over(const QString& archive) {
    // Takes the size from the finished file, so the archive must be written before this call. The
    // gate must outlive the returned object, whose callback points back to it.
    const qint64 size = QFileInfo(archive).size();
    return std::make_shared<ArrivingFile>(archive, size, [this](qint64 offset) -> qint64 {
      if (lost) return -1;
      // With 500 bytes arrived, offset 200 gives 300 and offset 600 gives 0. Without the lower
      // bound the latter would be negative, and -1 is the answer for bytes given up.
      return std::max<qint64>(0, upTo - offset);
    });
  }
};

// Expects the target with its trailing slash, which makes this a folder inside the target.
QString StagingRoot(const QString& target) { return target + ".solvane-staging"; }

TEST_F(ExtractionSlotsTest, AnArchiveUnpackedWhileItArrivesGoesIntoPlaceOnlyWhenAccepted) {
  const struct {
    const char* name;
    bool accept;
    bool lost;
  } rows[] = {{"accepted", true, false}, {"rejected", false, false}, {"bytes given up, then accepted", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeExtractionHost rowHost{target()};
    // What an earlier installation put there.
    QDir().mkpath(target() + "modules");
    box.write("target/modules/a.txt", "old\n");
    const QString archive = archiveWith("a.7z", "modules/a.txt", "new\n");
    // Declared before the slots and so destroyed after them: their destructor waits for threads
    // that may still ask the gate.
    ArrivalGate gate;
    ExtractionSlots extractions(rowHost);
    extractions.ExtractArriving(archive, gate.over(archive));
    if (row.lost) {
      // Nothing can be staged in this row, so there is no staging folder to wait for; Extract
      // below then unpacks the complete file.
      gate.lost = true;
    } else {
      gate.upTo = QFileInfo(archive).size();
      // Unpacked into its staging folder, and nothing of it in place yet.
      ASSERT_TRUE(test::waitFor([&] { return !FilesBelowForTest(StagingRoot(target())).isEmpty(); },
                                std::chrono::seconds(20)));
      EXPECT_EQ(Sandbox::read(target() + "modules/a.txt"), "old\n");
    }
    // For an archive already being unpacked as it arrives, Extract is the acceptance that lets the
    // staged files go into place.
    if (row.accept)
      extractions.Extract(archive);
    else
      extractions.RejectArriving();
    extractions.WaitForExtractions();
    EXPECT_TRUE(extractions.AllSlotsEmpty());
    EXPECT_FALSE(QFileInfo::exists(StagingRoot(target())));
    EXPECT_EQ(Sandbox::read(target() + "modules/a.txt"), row.accept ? "new\n" : "old\n");
    // The archive is its download's until the unpack is done with it.
    EXPECT_EQ(QFileInfo::exists(archive), !row.accept);
    const QStringList lines = rowHost.log.in("Black");
    if (!row.accept)
      EXPECT_EQ(lines, QStringList{"The unpacking of a.7z while it arrived was set aside."});
    else if (row.lost)
      EXPECT_TRUE(lines.size() == 2 && lines[0].startsWith("Archive a.7z could not be unpacked while it arrived (") &&
                  lines[1] == "Extracted with success:a.7z")
          << lines.join("\n").toStdString();
    else
      EXPECT_TRUE(lines.size() == 2 && lines[0].startsWith("Archive a.7z unpacked while it arrived (in ") &&
                  lines[1] == "Extracted with success:a.7z")
          << lines.join("\n").toStdString();
    // Giving up the early unpack is no failure: it is noted in black and the archive is still
    // unpacked.
    EXPECT_TRUE(rowHost.log.in("Red").isEmpty());
    // Clears away the rejected archive before the next row writes its own under the same name.
    QFile::remove(archive);
    EXPECT_EQ(rowHost.callsOffWindowThread(), 0);
  }
}

TEST_F(ExtractionSlotsTest, ALaterAttemptAtTheSameArchiveSetsTheEarlierOneAside) {
  const QString archive = archiveWith("b.7z", "b.txt", "second\n");
  // The first gate stays shut, so the first attempt can end only by being set aside; otherwise the
  // wait below would not return.
  ArrivalGate first, second;
  ExtractionSlots extractions(host);
  extractions.ExtractArriving(archive, first.over(archive));
  extractions.ExtractArriving(archive, second.over(archive));
  second.upTo = QFileInfo(archive).size();
  extractions.Extract(archive);
  extractions.WaitForExtractions();
  // One slot per attempt; the final Extract accepts the second and adds none.
  EXPECT_EQ(extractions.SlotCount(), 2);
  EXPECT_EQ(Sandbox::read(target() + "b.txt"), "second\n");
  EXPECT_FALSE(QFileInfo::exists(StagingRoot(target())));
  QStringList lines = host.log.in("Black");
  // The line about the first attempt may come at any point. Sorting puts "Archive", "Extracted"
  // and "The" at fixed places.
  lines.sort();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("Archive b.7z unpacked while it arrived (in ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Extracted with success:b.7z");
  EXPECT_EQ(lines[2], "The unpacking of b.7z while it arrived was set aside.");
}

} // namespace
} // namespace solvane
