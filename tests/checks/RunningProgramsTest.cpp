/*
 * Covers how running programs are found and how listed ones hold up the checks. Fixed paths test
 * the matching of names and the report a match produces, a made-up process folder tests which of
 * its entries count as one user's programs, and copies of sleep started under listed names test
 * the live system. In the calls to CheckRunningPrograms, true means nothing has to be closed;
 * false comes with a log entry per match and a page shown in the window.
 */
#include "checks/RunningPrograms.h"

#include "RecordingReportHost.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace solvane {
namespace {

TEST(ProgramToClose, MatchesTheFileNameInUpperCaseWhateverItsFolder) {
  // An empty program means no match. Several file names may lead to one display name: gtalk.exe
  // and googletalk.exe both give Google Talk.
  struct Case {
    const char* path;
    const char* program;
  } const cases[] = {
      {"/opt/office/WINWORD.EXE", "Microsoft Word"},
      {"/home/u/.wine/drive_c/Program Files/Office/winword.exe", "Microsoft Word"},
      {"OUTLOOK.EXE", "OutLook"},
      {"/x/iexplore.exe", "Internet Explorer"},
      {"/x/firefox.exe", "FireFox"},
      {"/x/PowerPnt.exe", "Microsoft PowerPoint"},
      {"/x/excel.exe", "Microsoft Excel"},
      {"/x/msaccess.exe", "Microsoft Access"},
      {"/x/googletalk.exe", "Google Talk"},
      {"/x/gtalk.exe", "Google Talk"},
      {"/x/msnmsgr.exe", "MSN"},
      {"/x/zanthor.exe", "Zanthor"},
      {"/target/solvane/solvane.exe", "Solvane"},
      {"/target/solvane/modules/kernel/bin/win32/kernel.exe", "Solvane"},
      {"/x/natspeak.exe", "Dragon Naturally Speak"},
      {"/usr/bin/firefox", ""},               // the name must match whole
      {"/x/WINWORD.EXE.bak", ""},
      {"/WINWORD.EXE/sleep", ""},             // a folder of that name is not the program
      {"/x/winword.exe ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ProgramToClose(c.path), c.program);
  }
}

class RunningProgramReport : public ::testing::Test {
protected:
  test::RecordingReportHost host;
  // Bound to a member of host, so host has to be declared first.
  test::RecordingLog& log = host.log;
};

TEST_F(RunningProgramReport, NothingListedRunningShowsNothing) {
  EXPECT_TRUE(CheckRunningPrograms(host, {"/usr/bin/bash", "/usr/lib/firefox/firefox", "/opt/x/notepad.exe"}));
  EXPECT_TRUE(log.entries().isEmpty());
  EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(RunningProgramReport, OneLineAndOneLogEntryPerMatchingProcessInListOrder) {
  host.phrases.table["INSTALL_CLOSETHIS"] = "Feche os programas é ©";
  // Of these six paths bash drops out and five remain; the two Word processes give two lines,
  // since this report does not merge duplicates.
  EXPECT_FALSE(CheckRunningPrograms(
      host,
      {"/a/WINWORD.EXE", "/usr/bin/bash", "/b/winword.exe", "/c/gtalk.exe", "/d/GOOGLETALK.EXE", "/e/kernel.exe"}));

  EXPECT_EQ(log.entries(), QStringList({"Red: Software is opened: Microsoft Word", "Red: Software is opened: Microsoft Word",
                                        "Red: Software is opened: Google Talk", "Red: Software is opened: Google Talk",
                                        "Red: Software is opened: Solvane"}));
  EXPECT_EQ(host.calls, QStringList({"ShowHtml"}));
  const QString list = "<span class=\"NT\">Feche os programas &eacute; &copy;</span><BR>"
                       " - Microsoft Word<br> - Microsoft Word<br> - Google Talk<br> - Google Talk<br> - Solvane<br>";
  EXPECT_TRUE(host.html.contains("<div class=\"list\">" + list + "</div>")) << host.html.toStdString();
  EXPECT_TRUE(host.html.contains("<div class=\"top\"><p>Some files could not be installed.</p></div>"));
  EXPECT_FALSE(host.html.contains("%FILELIST%", Qt::CaseInsensitive));
}

// The system report's list over a made-up /proc: the user's own programs,
// each once, without other users' processes, kernel threads (no exe link) or
// programs run from memory files.
TEST(ProgramsOfUser, ListsTheUsersProgramsOnceEachByPath) {
  test::Sandbox proc;
  struct Process {
    int pid;
    const char* uid;      // the real uid of the status file's Uid line; null: no status file
    const char* exe;      // the exe link's target; null: no link
  } const processes[] = {
      {1, "0", "/usr/lib/systemd/systemd"},
      {2, "0", nullptr},  // a kernel thread
      {40, "1000", "/usr/bin/bash"},
      {41, "1000", "/memfd:pipewire (deleted)"},
      {42, "1000", "/usr/lib/firefox/firefox"},
      {43, "1000", "/usr/bin/bash"},
      {44, "1001", "/usr/bin/nautilus"},  // another user's
      {45, "1000", "/opt/old/program (deleted)"},
      {46, nullptr, "/usr/bin/ended"},   // ended while the list was read
      {300, "1000", "/usr/bin/python3"},
  };
  for (const Process& p : processes) {
    const QString dir = QString::number(p.pid);
    QDir().mkpath(proc.file(dir));
    // The four numbers on the Uid line are the real, effective, saved and file system ids; here
    // they are all the same.
    if (p.uid != nullptr)
      proc.write(dir + "/status", QByteArray("Name:\tx\nUmask:\t0022\nUid:\t") + p.uid + "\t" + p.uid +
                                      "\t" + p.uid + "\t" + p.uid + "\nGid:\t0\t0\t0\t0\n");
    // The targets need not exist: the link can dangle and still be read as text.
    if (p.exe != nullptr) {
      ASSERT_TRUE(QFile::link(QString::fromLatin1(p.exe), proc.file(dir + "/exe")));
    }
  }
  // A folder not named by a process id, as the real /proc has too; it must add nothing.
  QDir().mkpath(proc.file("self"));

  // The order follows the process ids as numbers: 300 comes last, though as text it would sort
  // before 40. Process 43 repeats bash and is dropped, 41 runs from memory, and 45 loses its
  // deleted mark.
  EXPECT_EQ(ProgramsOfUser(proc.file(""), 1000),
            QStringList({"/usr/bin/bash", "/usr/lib/firefox/firefox", "/opt/old/program", "/usr/bin/python3"}));
  EXPECT_EQ(ProgramsOfUser(proc.file(""), 0), QStringList({"/usr/lib/systemd/systemd"}));
}

// Real processes whose executables carry listed names, started by the test
// from copies of sleep and ended by their id when the test ends.
class RunningProcesses : public ::testing::Test {
protected:
  // Runs before the members are destroyed, so the programs are ended before their sandbox is. Each
  // kill needs its wait, as kill only sends the signal.
  ~RunningProcesses() override {
    for (auto& process : processes) {
      process->kill();
      process->waitForFinished(5000);
    }
  }

  // Returns the full path of the running copy. A second call with the same name reuses the file
  // and starts one more process from it, which gives two processes with one executable.
  QString StartCopyOfSleep(const QString& relative) {
    const QString path = sandbox.file(relative);
    QDir().mkpath(QFileInfo(path).path());
    if (!QFileInfo::exists(path)) {
      EXPECT_TRUE(QFile::copy("/bin/sleep", path));
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    auto process = std::make_unique<QProcess>();
    // Sleep ends by itself after 60 seconds, even if the test never gets to kill it.
    process->start(path, {"60"});
    EXPECT_TRUE(process->waitForStarted(5000)) << path.toStdString();
    processes.push_back(std::move(process));
    return path;
  }

  test::Sandbox sandbox;
  std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(RunningProcesses, ListsEveryInstanceByItsExecutablesFullPath) {
  const QString word = StartCopyOfSleep("Program Files/Office/WINWORD.EXE");
  const QString secondWord = StartCopyOfSleep("other/winword.exe");

  QStringList list;
  GetRunningProcesses(&list);

  EXPECT_EQ(list.count(word), 1);
  EXPECT_EQ(list.count(secondWord), 1);
  EXPECT_TRUE(list.contains(QFileInfo("/proc/self/exe").canonicalFilePath()));
  GetRunningProcesses(nullptr); // no list: nothing to do
}

TEST_F(RunningProcesses, TheUsersProgramsAreThisUsersOnlyEachOnce) {
  const QString mine = StartCopyOfSleep("mine/sleeper");
  StartCopyOfSleep("mine/sleeper");
  // Another user's program, where the test may start one (as root).
  QString others;
  if (::getuid() == 0) {
    others = sandbox.file("others/sleeper");
    QDir().mkpath(QFileInfo(others).path());
    ASSERT_TRUE(QFile::copy("/bin/sleep", others));
    // The other user needs execute permission on the folders to get through to the file, besides
    // that on the file itself.
    QFile::setPermissions(others, QFile::permissions(others) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    for (const QString& dir : {sandbox.file(""), sandbox.file("others")})
      QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    auto process = std::make_unique<QProcess>();
    process->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", others, "60"});
    // Started means just that setpriv runs, still under its own path; hence the polling below.
    ASSERT_TRUE(process->waitForStarted(5000));
    processes.push_back(std::move(process));
    // setpriv becomes the program once it has changed its user.
    ASSERT_TRUE(test::waitFor([&] {
      QStringList all;
      GetRunningProcesses(&all);
      return all.contains(others);
    }));
  }

  QStringList list;
  GetUserPrograms(&list);
  EXPECT_EQ(list.count(mine), 1) << "two processes, one program";
  EXPECT_TRUE(list.contains(QFileInfo("/proc/self/exe").canonicalFilePath()));
  if (!others.isEmpty()) {
    EXPECT_FALSE(list.contains(others));
  }
  for (const QString& path : list) EXPECT_FALSE(path.startsWith("/memfd:")) << path.toStdString();
}

TEST_F(RunningProcesses, ARunningWordStopsThePassWithAReport) {
  StartCopyOfSleep("Office/WINWORD.EXE");
  test::RecordingReportHost host;
  test::RecordingLog& log = host.log;

  // With no list given, the check gathers the running programs itself.
  EXPECT_FALSE(CheckRunningPrograms(host));

  const QStringList entries = log.entries();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.first(), "Black: Checking system...");
  // Looks for single entries and not the whole log, as other listed programs may be open on the
  // machine that runs the test.
  EXPECT_TRUE(entries.contains("Red: Software is opened: Microsoft Word"));
  EXPECT_TRUE(host.html.contains(" - Microsoft Word<br>"));

  // Closed, the program no longer stops the next pass.
  processes.back()->kill();
  // Waits for the end, or the list read next could still hold the process.
  processes.back()->waitForFinished(5000);
  QStringList list;
  GetRunningProcesses(&list);
  EXPECT_FALSE(list.contains(sandbox.file("Office/WINWORD.EXE")));
}

} // namespace
} // namespace solvane
