#include "checks/RunningPrograms.h"

#include "RecordingReportHost.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace solvane {
namespace {

TEST(ProgramToClose, MatchesTheFileNameInUpperCaseWhateverItsFolder) {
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
  test::RecordingLog& log = host.log;
};

TEST_F(RunningProgramReport, NothingListedRunningShowsNothing) {
  EXPECT_TRUE(CheckRunningPrograms(host, {"/usr/bin/bash", "/usr/lib/firefox/firefox", "/opt/x/notepad.exe"}));
  EXPECT_TRUE(log.entries().isEmpty());
  EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(RunningProgramReport, OneLineAndOneLogEntryPerMatchingProcessInListOrder) {
  host.phrases.table["INSTALL_CLOSETHIS"] = "Feche os programas é ©";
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

// Real processes whose executables carry listed names, started by the test
// from copies of sleep and ended by their id when the test ends.
class RunningProcesses : public ::testing::Test {
protected:
  ~RunningProcesses() override {
    for (auto& process : processes) {
      process->kill();
      process->waitForFinished(5000);
    }
  }

  QString StartCopyOfSleep(const QString& relative) {
    const QString path = sandbox.file(relative);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy("/bin/sleep", path));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    auto process = std::make_unique<QProcess>();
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

TEST_F(RunningProcesses, ARunningWordStopsThePassWithAReport) {
  StartCopyOfSleep("Office/WINWORD.EXE");
  test::RecordingReportHost host;
  test::RecordingLog& log = host.log;

  EXPECT_FALSE(CheckRunningPrograms(host));

  const QStringList entries = log.entries();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.first(), "Black: Checking system...");
  EXPECT_TRUE(entries.contains("Red: Software is opened: Microsoft Word"));
  EXPECT_TRUE(host.html.contains(" - Microsoft Word<br>"));

  // Closed, the program no longer stops the next pass.
  processes.back()->kill();
  processes.back()->waitForFinished(5000);
  QStringList list;
  GetRunningProcesses(&list);
  EXPECT_FALSE(list.contains(sandbox.file("Office/WINWORD.EXE")));
}

} // namespace
} // namespace solvane
