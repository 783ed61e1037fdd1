/*
 * Drives InstallState against a fake host whose target folder is a temporary sandbox, checking
 * what it writes to install.xml and what it restores from it. Most tests fill the host's queues
 * and save, then resume into a second fake host and compare the fields; others feed handwritten
 * bytes to the resume step. A refused file must leave queues and totals empty, with one message
 * box and one log line. The last tests cover a missing file, a locked one, a missing folder and
 * saves from two threads.
 */
#include "state/InstallState.h"

#include "support/FakeStateHost.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QReadLocker>
#include <QWriteLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace solvane {

// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay outside the one below. Without it a failed list comparison would
// not show names, sums and sizes.
inline void PrintTo(const TFile& f, std::ostream* os) {
  *os << "{" << f.FileName.toStdString() << ", " << f.MD5.toStdString() << ", " << f.size << "}";
}

namespace {

using test::FakeStateHost;
using ProgressCall = test::RecordingProgress::Step;

// GoogleTest builds a new fixture for each test, so folder, queues and recorded messages start
// empty every time.
class InstallStateTest : public ::testing::Test {
protected:
  void SetUp() override { host.targetDir = sandbox.path(); }
  QString StateFile() const { return sandbox.file("install.xml"); }
  // Saves the fixture's host through a short-lived InstallState and returns the raw bytes on disk,
  // so that tests can compare them or hand them to Resume.
  QByteArray Saved() {
    InstallState(host).SaveStatus();
    return test::Sandbox::read(StateFile());
  }
  // Replaces install.xml with the given bytes before resuming, so several calls can share one
  // sandbox. Other files in the folder stay and can influence the result, which the test on
  // leftover archives relies on.
  bool Resume(FakeStateHost& into, const QByteArray& bytes) {
    into.targetDir = sandbox.path();
    sandbox.write("install.xml", bytes);
    return InstallState(into).ResumeInstallation();
  }

  test::Sandbox sandbox;
  FakeStateHost host;
};

TEST_F(InstallStateTest, FileIsWrittenByteForByte) {
  host.totalProgress = 3000000000LL;
  host.total = 5000000000LL; // past 4 GiB
  host.language = "PT";
  // The size is above 2147483647, so a signed 32-bit number anywhere on the way would spoil it.
  host.largeFiles.ToDo = {{"brain.wmv.7z", "B1", 4000000000LL}};
  host.largeFiles.Failed = {{"modules/a/big.dat.7z", "B2", 2000000}};
  host.smallFiles.ToDo = {{"modules/a/s.dll.7z", "S1", 10}};
  // An empty sum and a zero size still get their elements. On reading, a missing child takes the
  // previous file's value, so leaving them out would change the entry.
  host.smallFiles.Failed = {{"modules/a/t.dll.7z", "", 0}};
  host.largeFiles.Completed = {{"kernel_win32_pt.7z", "", 123}};
  const QByteArray expected = "\xEF\xBB\xBF"
                              "<install>\r\n"
                              "<progress>3000000000/5000000000</progress>\r\n"
                              "<language>PT</language>\r\n"
                              "<todownload>\r\n"
                              "   <file>\r\n     <url>brain.wmv.7z</url>\r\n     <md5>B1</md5>\r\n"
                              "     <size>4000000000</size>\r\n   </file>\r\n"
                              "   <file>\r\n     <url>modules/a/big.dat.7z</url>\r\n     <md5>B2</md5>\r\n"
                              "     <size>2000000</size>\r\n   </file>\r\n"
                              "   <file>\r\n     <url>modules/a/s.dll.7z</url>\r\n     <md5>S1</md5>\r\n"
                              "     <size>10</size>\r\n   </file>\r\n"
                              "   <file>\r\n     <url>modules/a/t.dll.7z</url>\r\n     <md5></md5>\r\n"
                              "     <size>0</size>\r\n   </file>\r\n"
                              "</todownload>\r\n"
                              "<completed>\r\n"
                              "   <file>\r\n     <url>kernel_win32_pt.7z</url>\r\n     <md5></md5>\r\n"
                              "     <size>123</size>\r\n   </file>\r\n"
                              "</completed>\r\n"
                              "</install>\r\n";
  EXPECT_EQ(Saved(), expected);
  // Only the state file is left in the folder: the temporary one was renamed.
  EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files), QStringList{"install.xml"});
}

TEST_F(InstallStateTest, OfflineRecordsTheExtractionListsAndNothingFinishedIsAnEmptyElement) {
  host.online = false;
  host.offline.ToDo = {{"a_win32_en.7z", "", 5}};
  // Offline runs save from the offline queues alone, so this entry must not appear in the output.
  host.largeFiles.ToDo = {{"ignored offline", "", 1}};
  EXPECT_EQ(Saved(), QByteArray("\xEF\xBB\xBF<install>\r\n<progress>0/0</progress>\r\n<language>EN</language>\r\n"
                                "<todownload>\r\n   <file>\r\n     <url>a_win32_en.7z</url>\r\n     <md5></md5>\r\n"
                                "     <size>5</size>\r\n   </file>\r\n</todownload>\r\n<completed>\r\n</completed>\r\n"
                                "</install>\r\n"));
}

// Round trip through a second host. The size decides the queue: 1048576 and above goes to the
// large files, anything below to the small ones.
TEST_F(InstallStateTest, ResumeRestoresListsCountersAndLanguageAndSavesTheSameBytes) {
  host.totalProgress = 123;
  host.total = 4500000000LL;
  host.language = "PT";
  host.largeFiles.ToDo = {{"modules/a/big.dat.7z", "B", 1048576}, {"modules/a/huge.dat.7z", "H", 3000000000LL}};
  host.largeFiles.Failed = {{"modules/a/failed.dat.7z", "F", 2000000}};
  // Both sit below the limit: 1048575 by a single byte, and -1 because a negative size is accepted
  // and counts as small.
  host.smallFiles.ToDo = {{"modules/a/s.dll.7z", "S", 1048575}, {"modules/a/neg.dll.7z", "N", -1}};
  host.largeFiles.Completed = {{"done.7z", "D", 7}};
  const QByteArray first = Saved();

  FakeStateHost restored;
  // Resuming reports the saved language through SetUserLng, while saving asks Language(), which
  // the fake keeps apart. It is set here so that the second save can write PT again.
  restored.language = "PT";
  ASSERT_TRUE(Resume(restored, first));
  EXPECT_TRUE(restored.continueInstalling);
  EXPECT_EQ(restored.userLng, "PT");
  EXPECT_EQ(restored.totalProgress, 123);
  EXPECT_EQ(restored.total, 4500000000LL);
  // The progress bar's range must follow the restored total, beyond 32 bits as well.
  EXPECT_EQ(restored.maximum, 4500000000LL);
  EXPECT_EQ(restored.progress.steps(), (QList<ProgressCall>{{123, "[INSTALL_CHECKING]"}}));
  // The failed file goes back with the large ones; sizes choose the list.
  EXPECT_EQ(restored.largeFiles.ToDo, host.largeFiles.ToDo + host.largeFiles.Failed);
  EXPECT_EQ(restored.smallFiles.ToDo, host.smallFiles.ToDo);
  EXPECT_EQ(restored.largeFiles.Completed, host.largeFiles.Completed);
  EXPECT_TRUE(restored.offline.ToDo.isEmpty());
  EXPECT_EQ(restored.log.entries(), QStringList{"Blue: Restarted installation"});
  EXPECT_TRUE(restored.messageBoxes.isEmpty());

  restored.targetDir = sandbox.path();
  InstallState(restored).SaveStatus();
  EXPECT_EQ(test::Sandbox::read(StateFile()), first);
}

// There is no size split offline: the entries of 5 and 5000000 bytes both return to the one
// extraction list, in their saved order.
TEST_F(InstallStateTest, OfflineResumeFillsTheExtractionLists) {
  host.online = false;
  host.offline.ToDo = {{"a.7z", "A", 5}, {"b.7z", "B", 5000000}};
  host.offline.Completed = {{"c.7z", "C", 1}};
  const QByteArray saved = Saved();
  FakeStateHost restored;
  // Has to be set before resuming, since it decides which queues are filled.
  restored.online = false;
  ASSERT_TRUE(Resume(restored, saved));
  EXPECT_EQ(restored.offline.ToDo, host.offline.ToDo);
  EXPECT_EQ(restored.offline.Completed, host.offline.Completed);
  EXPECT_TRUE(restored.smallFiles.ToDo.isEmpty() && restored.largeFiles.ToDo.isEmpty() && restored.largeFiles.Completed.isEmpty());
}

// Broken and unusual state files, each with its documented outcome.
TEST_F(InstallStateTest, MalformedFilesGiveTheirDocumentedOutcome) {
  const QString parseError = "Error on parser install.xml. Please contact support.";
  // At 5 bytes this entry counts as a small file wherever it is listed as still to do.
  const QByteArray file = "<file><url>f.7z</url><md5>M</md5><size>5</size></file>";
  // One broken or odd file and the state expected afterwards. The three int fields count small
  // files to do, large files to do and completed files.
  struct Case {
    const char* what;
    QByteArray bytes;
    bool resumed;
    qint64 totalProgress, total;
    int small, large, completed;
    // The expected userLng. It can be PT even when the file is refused, because a language already
    // read is kept, while totals and lists go back to empty.
    const char* language;
  };
  // Bare lists without the install element are accepted, but once it is opened it must also be
  // closed. In the case of missing children, the second entry takes M and 5 from the first and is
  // small; the third takes g.7z and M but has its own 2000000 and is large, giving 2 and 1. The
  // binary case passes its length, 8 + 10 + 1 + 11 = 30 bytes, because a plain literal would end
  // at its first zero byte.
  const Case cases[] = {
      {"progress without slash", "<progress>123</progress><todownload>" + file + "</todownload>", false, 0, 0, 0, 0, 0, ""},
      {"progress not a number", "<progress>abc/5</progress>", false, 0, 0, 0, 0, 0, ""},
      {"total too large", "<progress>1/99999999999999999999</progress>", false, 0, 0, 0, 0, 0, ""},
      {"progress with two slashes", "<progress>1/2/3</progress>", false, 0, 0, 0, 0, 0, ""},
      // Figures beyond any product's size would overflow the sums they enter.
      {"progress beyond belief", "<progress>9223372036854775807/10</progress>", false, 0, 0, 0, 0, 0, ""},
      {"total beyond belief", "<progress>1/9223372036854775807</progress>", false, 0, 0, 0, 0, 0, ""},
      {"size beyond belief", "<todownload><file><url>f.7z</url><size>9223372036854775807</size></file></todownload>",
       false, 0, 0, 0, 0, 0, ""},
      {"no progress element", "<install><todownload>" + file + "</todownload></install>", true, 0, 0, 1, 0, 0, ""},
      {"no completed element", "<progress>4/9</progress><todownload>" + file + "</todownload>", true, 4, 9, 1, 0, 0, ""},
      {"size not a number after a good file",
       "<language>PT</language><todownload>" + file + "<file><size>5 </size></file></todownload>", false, 0, 0, 0, 0,
       0, "PT"},
      {"missing children repeat the previous file's",
       "<todownload>" + file + "<file><url>g.7z</url></file><file><size>2000000</size></file></todownload>", true, 0,
       0, 2, 1, 0, ""},
      {"first file without size", "<todownload><file><url>f.7z</url></file></todownload>", false, 0, 0, 0, 0, 0, ""},
      {"unterminated list (cut off)", "\xEF\xBB\xBF<install>\r\n<progress>1/2</progress>\r\n<todownload>\r\n" + file +
                                          "\r\n   <file>\r\n     <url>cut",
       false, 0, 0, 0, 0, 0, ""},
      {"cut after a whole list", "<install><progress>1/2</progress><todownload>" + file + "</todownload><completed>" + file,
       false, 0, 0, 0, 0, 0, ""},
      {"cut before the end of the whole", "<install><todownload>" + file + "</todownload><completed></completed>", false,
       0, 0, 0, 0, 0, ""},
      {"file entries without their end lines",
       "<install><todownload><file><url>f.7z</url><md5>M</md5><size>5</size><file><url>g.7z</url><md5>M</md5>"
       "<size>6</size></todownload><completed></completed></install>",
       false, 0, 0, 0, 0, 0, ""},
      {"last file entry without its end line",
       "<todownload>" + file + "<file><url>g.7z</url><md5>M</md5><size>6</size></todownload>", false, 0, 0, 0, 0, 0, ""},
      {"whole with nothing left to do", "<install><todownload></todownload><completed>" + file + "</completed></install>",
       true, 0, 0, 0, 0, 1, ""},
      {"tags in other letter case are not read, so nothing is listed",
       "<TODOWNLOAD>" + file + "</TODOWNLOAD><Language>PT</Language>", false, 0, 0, 0, 0, 0, ""},
      {"completed list", "<completed>" + file + file + "</completed>", true, 0, 0, 0, 0, 2, ""},
      {"binary bytes", QByteArray("\x00\xFF\xFE<\x01>\x80\x81<progress>\x00</progress>", 30), false, 0, 0, 0, 0, 0, ""},
      {"empty file", "", false, 0, 0, 0, 0, 0, ""},
      {"only a byte-order mark and line ends", "\xEF\xBB\xBF\r\n\r\n", false, 0, 0, 0, 0, 0, ""},
      {"no list at all", "<install><progress>1/2</progress><language>PT</language></install>", false, 0, 0, 0, 0, 0,
       "PT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each row, because the fake's flags and recorded messages are never reset.
    FakeStateHost restored;
    EXPECT_EQ(Resume(restored, c.bytes), c.resumed);
    EXPECT_EQ(restored.continueInstalling, c.resumed);
    // A refusal is shown to the user once, and a successful resume shows nothing.
    EXPECT_EQ(restored.messageBoxes, c.resumed ? QStringList() : QStringList{parseError});
    EXPECT_EQ(restored.totalProgress, c.totalProgress);
    EXPECT_EQ(restored.total, c.total);
    EXPECT_EQ(restored.smallFiles.ToDo.size(), c.small);
    EXPECT_EQ(restored.largeFiles.ToDo.size(), c.large);
    EXPECT_EQ(restored.largeFiles.Completed.size(), c.completed);
    EXPECT_EQ(restored.userLng, c.language);
    if (!c.resumed) {
      // Has to be an ASSERT: the lines below index the first entry, which an empty log would not
      // have.
      ASSERT_EQ(restored.log.entries().size(), 1);
      EXPECT_TRUE(restored.log.entries()[0].startsWith("Red: Error on parser install.xml.<BR>")) << restored.log.entries()[0].toStdString();
      // The log line ends with the type name of the exception, so renaming either class changes
      // the logged text and fails here.
      EXPECT_TRUE(restored.log.entries()[0].endsWith("<BR>solvane::ConvertError<BR>") ||
                  restored.log.entries()[0].endsWith("<BR>solvane::MalformedStateError<BR>"))
          << restored.log.entries()[0].toStdString();
    }
  }
}

// The worker writes TargetDir + url and unpacks there: an entry that would
// leave the target folder makes the whole file malformed, wherever it is, and
// nothing restored before it is kept.
TEST_F(InstallStateTest, EntriesOutsideTheTargetFolderMakeTheFileMalformed) {
  // Valid and listed first, so it has already been read when the bad entry turns up, and must be
  // dropped along with it.
  const QByteArray good = "<file><url>modules/a/ok.dll.7z</url><md5>M</md5><size>5</size></file>";
  // Covers parent steps at the start and in the middle, an absolute path, backslashes, a drive
  // letter, names with nothing before the extension, and an empty name.
  const char* const unsafe[] = {"../../victim.txt", "modules/../../victim.txt.7z", "/etc/passwd.7z",
                                "..\\..\\victim.txt", "C:/victim.txt", "modules/.7z/..", ".7z", ""};
  for (const char* url : unsafe) {
    for (const char* element : {"todownload", "completed"}) {
      SCOPED_TRACE(std::string(element) + " " + url);
      // The size would send this entry to the large files while the good one is small, so the
      // emptiness check below watches a different queue for each.
      const QByteArray bad = QByteArray("<file><url>") + url + "</url><md5>M</md5><size>2000000</size></file>";
      FakeStateHost restored;
      EXPECT_FALSE(Resume(restored, "<progress>7/9</progress><todownload>" + good + "</todownload><" + element + ">" +
                                        bad + "</" + element + ">"));
      EXPECT_FALSE(restored.continueInstalling);
      EXPECT_EQ(restored.messageBoxes, QStringList{"Error on parser install.xml. Please contact support."});
      ASSERT_EQ(restored.log.entries().size(), 1);
      EXPECT_TRUE(restored.log.entries()[0].startsWith("Red: Error on parser install.xml.<BR>Refused unsafe path"))
          << restored.log.entries()[0].toStdString();
      EXPECT_TRUE(restored.smallFiles.ToDo.isEmpty() && restored.largeFiles.ToDo.isEmpty() && restored.largeFiles.Completed.isEmpty());
      // The file said 7/9, so zero here shows that the totals are dropped together with the lists.
      EXPECT_EQ(restored.totalProgress, 0);
      EXPECT_EQ(restored.total, 0);
    }
  }
}

// A reinstallation's entries are paths below the update folder; the file
// says so in an element of its own, and the resumed run fetches from there.
TEST_F(InstallStateTest, TheUpdateFolderIsRecordedAndRestored) {
  host.fromUpdateFolder = true;
  host.smallFiles.ToDo = {{"modules/a/s.dll.7z", "S", 10}};
  const QByteArray saved = Saved();
  EXPECT_TRUE(saved.contains("<language>EN</language>\r\n<folder>update</folder>\r\n<todownload>\r\n"));
  FakeStateHost restored;
  ASSERT_TRUE(Resume(restored, saved));
  EXPECT_TRUE(restored.fromUpdateFolder);
  EXPECT_EQ(restored.smallFiles.ToDo, host.smallFiles.ToDo);

  // An offline host accepts the same file but does not take over the update flag.
  FakeStateHost offline;
  offline.online = false;
  ASSERT_TRUE(Resume(offline, saved));
  EXPECT_FALSE(offline.fromUpdateFolder);

  FakeStateHost install;
  ASSERT_TRUE(Resume(install, "<folder>install</folder><todownload></todownload>"));
  EXPECT_FALSE(install.fromUpdateFolder);
  FakeStateHost other;
  EXPECT_FALSE(Resume(other, "<folder>../elsewhere</folder><todownload></todownload>"));
  EXPECT_FALSE(other.fromUpdateFolder);
}

// An archive is done once it is unpacked. Finished downloads still being
// unpacked, or that failed to unpack, are saved first among the files to do
// and are not among the completed ones, whichever worker fetched them.
TEST_F(InstallStateTest, ArchivesNotUnpackedYetAreSavedAsStillToDo) {
  host.largeFiles.ToDo = {{"agent_win32_en.7z", "", 3000000}};
  host.largeFiles.Completed = {{"brain.wmv.7z", "", 10}, {"big_win32_en.7z", "", 200000000}, {"kernel_win32_en.7z", "", 5}};
  host.smallFiles.Completed = {{"modules/a/s.dll.7z", "S", 10}, {"modules/a/t.dll.7z", "T", 10}};
  // Matched by file name against the completed files of both queues, one from each here.
  host.notUnpacked = {"big_win32_en.7z", "modules/a/t.dll.7z"};
  FakeStateHost restored;
  ASSERT_TRUE(Resume(restored, Saved()));
  // big_win32_en.7z comes before agent_win32_en.7z although it was in Completed, because archives
  // waiting to be unpacked are written first.
  EXPECT_EQ(restored.largeFiles.ToDo, (TFiles{{"big_win32_en.7z", "", 200000000}, {"agent_win32_en.7z", "", 3000000}}));
  EXPECT_EQ(restored.smallFiles.ToDo, (TFiles{{"modules/a/t.dll.7z", "T", 10}}));
  // Only the two unpacked large files come back as completed; s.dll.7z, finished among the small
  // files, is not listed.
  EXPECT_EQ(restored.largeFiles.Completed, (TFiles{{"brain.wmv.7z", "", 10}, {"kernel_win32_en.7z", "", 5}}));
}

// An archive is deleted once unpacked: one listed as completed that still
// lies in the target was not unpacked (the run ended meanwhile), so it goes
// back first among the files to do, whatever wrote the state file.
TEST_F(InstallStateTest, CompletedArchivesStillInTheTargetAreToDoAgain) {
  // Only the presence of these files counts: their contents are not archives and do not match the
  // listed sizes. brain.wmv.7z is not created, so it stays completed.
  sandbox.write("kernel_win32_en.7z", "left while unpacking");
  sandbox.write("modules/a/s.dll.7z", "left too");
  FakeStateHost restored;
  ASSERT_TRUE(Resume(restored, "<install><todownload>"
                               "<file><url>agent_win32_en.7z</url><md5></md5><size>300000</size></file>"
                               "<file><url>big_win32_en.7z</url><md5></md5><size>2000000</size></file>"
                               "</todownload><completed>"
                               "<file><url>brain.wmv.7z</url><md5></md5><size>10</size></file>"
                               "<file><url>kernel_win32_en.7z</url><md5></md5><size>1573762</size></file>"
                               "<file><url>modules/a/s.dll.7z</url><md5>S</md5><size>10</size></file>"
                               "</completed></install>"));
  // The returned archives are split by size like any other entry: 1573762 is large and goes ahead
  // of big_win32_en.7z, while s.dll.7z with 10 bytes goes ahead of the small agent_win32_en.7z.
  EXPECT_EQ(restored.largeFiles.ToDo,
            (TFiles{{"kernel_win32_en.7z", "", 1573762}, {"big_win32_en.7z", "", 2000000}}));
  EXPECT_EQ(restored.smallFiles.ToDo,
            (TFiles{{"modules/a/s.dll.7z", "S", 10}, {"agent_win32_en.7z", "", 300000}}));
  EXPECT_EQ(restored.largeFiles.Completed, (TFiles{{"brain.wmv.7z", "", 10}}));
}

// A missing child takes the last value read, even across lists: b inherits the sum M, c inherits M
// and 1048576, and the completed entry, which has only a sum, inherits the name c and that size.
TEST_F(InstallStateTest, InheritedValuesAndTheSizeSplitOnResume) {
  FakeStateHost restored;
  ASSERT_TRUE(Resume(restored, "<todownload><file><url>a</url><md5>M</md5><size>1048575</size></file>"
                               "<file><url>b</url><size>1048576</size></file><file><url>c</url></file></todownload>"
                               "<completed><file><md5>N</md5></file></completed>"));
  EXPECT_EQ(restored.smallFiles.ToDo, (TFiles{{"a", "M", 1048575}}));
  EXPECT_EQ(restored.largeFiles.ToDo, (TFiles{{"b", "M", 1048576}, {"c", "M", 1048576}}));
  EXPECT_EQ(restored.largeFiles.Completed, (TFiles{{"c", "N", 1048576}}));
}

// Nothing writes install.xml in this test. Unlike a malformed file, which returns false after a
// message box, an absent one throws and leaves the handling to the caller.
TEST_F(InstallStateTest, MissingFileRaisesToTheCaller) {
  EXPECT_THROW(InstallState(host).ResumeInstallation(), FileReadError);
  EXPECT_FALSE(host.continueInstalling);
}

TEST_F(InstallStateTest, FileHeldByAnotherProgramIsLeftAlone) {
  sandbox.write("install.xml", "previous content");
  // An flock lock belongs to the open file description, so a separate open conflicts with it even
  // within one process. That lets the test stand in for another program.
  const int fd = ::open(QFile::encodeName(StateFile()).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  host.largeFiles.ToDo = {{"x.7z", "", 1}};
  // A locked state file is no error: the save is skipped and the old content stays until a later
  // save succeeds.
  EXPECT_NO_THROW(InstallState(host).SaveStatus());
  ::close(fd);
  EXPECT_EQ(test::Sandbox::read(StateFile()), "previous content");

  InstallState(host).SaveStatus(); // free again: written
  EXPECT_TRUE(test::Sandbox::read(StateFile()).contains("<url>x.7z</url>"));
}

// Saving does not create missing folders. In contrast to a locked file, this failure reaches the
// caller as an exception.
TEST_F(InstallStateTest, UnwritableFolderRaises) {
  host.targetDir = sandbox.file("missing/folder/");
  EXPECT_THROW(InstallState(host).SaveStatus(), FileWriteError);
}

// Workers save after every file while the lists change under the lock; a
// reader never finds a partial file, and the last save matches the lists.
TEST_F(InstallStateTest, ConcurrentSavesNeverLeaveAPartialFile) {
  // The file must exist before the reader starts, otherwise an early read would find no closing
  // line and count as partial.
  InstallState(host).SaveStatus();
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      const QByteArray bytes = test::Sandbox::read(StateFile());
      ++reads;
      // The closing tag is the last thing written, so a file that ends with it was written to its
      // end.
      if (!bytes.endsWith("</install>\r\n")) ++partial;
    }
  });
  // Each thread appends to its own list, but both raise totalProgress and every save reads both
  // lists, so the changes need the host's lock.
  const auto worker = [&](TFiles& list, const QString& prefix) {
    for (int i = 0; i < 150; ++i) {
      {
        // Held only for the change and released before saving, so the other worker can change its
        // list or save at the same moment.
        QWriteLocker locker(&host.lock);
        list.append({prefix + QString::number(i), "MD5", i});
        ++host.totalProgress;
      }
      InstallState(host).SaveStatus();
    }
  };
  std::thread a([&] { worker(host.largeFiles.ToDo, "large"); });
  std::thread b([&] { worker(host.smallFiles.ToDo, "small"); });
  a.join();
  b.join();
  // Without at least one read, a count of zero partial files would prove nothing. EXPECT is used
  // because an ASSERT would return before reader is joined, and destroying a joinable std::thread
  // ends the program.
  EXPECT_TRUE(test::waitFor([&] { return reads.load() > 0; }));
  done.store(true);
  reader.join();
  EXPECT_EQ(partial.load(), 0);

  // Resumes directly from the file the workers left, since the Resume helper would overwrite it.
  FakeStateHost restored;
  restored.targetDir = sandbox.path();
  ASSERT_TRUE(InstallState(restored).ResumeInstallation());
  // Two workers with 150 rounds each give 300. A lower figure would mean that an older snapshot
  // had replaced a newer one.
  EXPECT_EQ(restored.totalProgress, 300);
  // Sizes run from 0 to 149, so on resuming even the entries named large land in the small queue;
  // only the sum is compared.
  EXPECT_EQ(restored.largeFiles.ToDo.size() + restored.smallFiles.ToDo.size(), 300);
}

} // namespace
} // namespace solvane
