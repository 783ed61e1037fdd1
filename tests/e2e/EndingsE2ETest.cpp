// Runs that cannot end as an installation: a target that cannot be written,
// a version file or server that gives no usable answer, a product that
// cannot be started, and a second installer on a target in use. Each ends
// with its exit code and a message that names what went wrong.
#include "e2e/InstallerFixture.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane::e2e {
namespace {

using namespace Qt::StringLiterals;

// A loopback socket that takes connections into its queue and never answers
// them; closed with the object.
class SilentListener {
public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

private:
  int fd_;
  int port_ = 0;
};

// A loopback port nothing listens on: bound once to learn a free number,
// then closed again.
int RefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

class RunEnding : public InstallerFixture {
protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  }
  // Requests other than the maintenance check and the version file.
  std::vector<QString> installRequests() const {
    std::vector<QString> paths;
    for (const AccessLogEntry& r : server_.accessLog())
      if (r.path != u"/maintenance.xml" && !r.path.endsWith(u"/installversion.xml")) paths.push_back(r.path);
    return paths;
  }
};

TEST_F(RunEnding, ATargetThatCannotBeWrittenStopsWithTheFolderNamed) {
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  struct Case {
    const char* name;
    QString drive;
    const char* message;
  } cases[] = {
      // As root nothing refuses by permission, so the folders are blocked by files.
      {"a file where the drive should be", sandbox_.write("drive-file", "x") + "/", "ERROR on create folder "},
      {"a file where its database folder should be", root() + "drive2/", "The folder "},
  };
  sandbox_.write("drive2/solvane/database", "not a folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extraInstallerArguments_ = QStringList{"--drive=" + c.drive};
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.output.contains("[message] " + QString::fromLatin1(c.message) + c.drive + "solvane/"))
        << describe(run);
    EXPECT_FALSE(run.output.contains(u"[page] progress")) << describe(run);
    EXPECT_TRUE(installRequests().empty());
    expectNotStarted();
  }
}

TEST_F(RunEnding, AMistypedChannelNamesTheVersionAddressAndItsStatus) {
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  extraInstallerArguments_ << "relaese";
  const RunResult run = runInstaller("PT");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  const QString address = server_.baseUrl() + "/relaese/install//installversion.xml";
  EXPECT_TRUE(run.output.contains("[message] Não foi possível verificar a versão do instalador em " + address))
      << describe(run);
  EXPECT_TRUE(run.output.contains(u"404")) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] setup")) << describe(run);
  EXPECT_FALSE(QDir(targetDir()).exists());
}

TEST_F(RunEnding, AServerWithoutAUsableAnswerIsNamedAndIsNoMaintenance) {
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(RefusingPort());
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  QString https = server_.baseUrl();
  https.replace(u"http://"_s, u"https://"_s);
  struct Case {
    const char* name;
    QString server;
  } cases[] = {
      {"a wrong path prefix", server_.baseUrl() + "/wrong"},
      {"nobody listening", refused},
      {"https against a server that speaks http", https},
      // Bounded by the connection's time-out for a transfer without data.
      {"a server that takes the connection and never answers", QStringLiteral("http://127.0.0.1:%1").arg(silent.port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extraInstallerArguments_ = QStringList{"--server=" + c.server};
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.output.contains("[error] The download server gave no usable answer at " + c.server +
                                    "/maintenance.xml: "))
        << describe(run);
    EXPECT_TRUE(run.output.contains("[status] Contacting " + c.server + "...")) << describe(run);
    EXPECT_FALSE(QDir(targetDir()).exists());
  }
}

TEST_F(RunEnding, AProductThatCannotBeStartedEndsWithItsOwnCode) {
  ASSERT_TRUE(QFile::remove(productDir() + "kernel/modules/kernel/bin/win32/kernel.exe"));
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 6) << describe(run);
  const QString kernel = targetDir() + "modules/kernel/bin/win32/kernel.exe";
  EXPECT_TRUE(run.output.contains("[message] The installation is complete, but " + kernel + " could not be started."))
      << describe(run);
  EXPECT_EQ(LogLines(installLog(), "Red", "Cannot start " + kernel + ": the file is missing"), 1);
  expectInstalled(ReadProduct(productDir()), "EN");
}

TEST_F(RunEnding, ASecondInstallerOnATargetInUseStopsAndTheFirstFinishes) {
  ASSERT_NO_FATAL_FAILURE(publish());
  // The core's archive comes slowly, so the first installer is still at work
  // when the test looks; it is then held still while the second one runs.
  // The second installer reaches the same channel below "/second/", so its
  // requests are told apart from those the first one had under way when it
  // was held (nginx logs a request only once it has been answered).
  ASSERT_NO_FATAL_FAILURE(serve({}, "location = /release/install/kernel_win32_en.7z { limit_rate 96k; }\n"
                                    "location /second/ { alias " + wwwDir() + "; }"));
  ChildProgram first(SetupProgram(), installerEnvironment());
  ASSERT_TRUE(first.start(installerArguments("EN"), root()));
  QDeadlineTimer deadline(std::chrono::seconds(60));
  while (!QFile::exists(targetDir() + "install.xml") && !deadline.hasExpired() &&
         !first.waitForExit(std::chrono::milliseconds(20))) {
  }
  ASSERT_TRUE(first.running()) << describe(first.finish(std::chrono::seconds(1)));
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));
  ASSERT_EQ(::kill(static_cast<pid_t>(first.pid()), SIGSTOP), 0);
  extraInstallerArguments_ << "--server=" + server_.baseUrl() + "/second";
  const RunResult second = runInstaller("EN");
  extraInstallerArguments_.removeLast();
  ::kill(static_cast<pid_t>(first.pid()), SIGCONT);
  ASSERT_TRUE(second.finished) << describe(second);
  EXPECT_EQ(second.exitCode, 1) << describe(second);
  EXPECT_TRUE(second.output.contains("[message] The folder " + targetDir() + " is in use by another installation."))
      << describe(second);
  EXPECT_FALSE(second.output.contains(u"[page] progress")) << describe(second);
  EXPECT_FALSE(second.output.contains(u"Restarted installation")) << describe(second);
  int secondRequests = 0;
  for (const AccessLogEntry& r : server_.accessLog()) {
    if (!r.path.startsWith(u"/second/")) continue;
    ++secondRequests;
    EXPECT_TRUE(r.path == u"/second/maintenance.xml" || r.path.endsWith(u"/installversion.xml"))
        << "the second installer requested " << r.path.toStdString();
  }
  EXPECT_GE(secondRequests, 1);

  const RunResult done = first.finish(kRunTimeout);
  ASSERT_TRUE(done.finished) << describe(done);
  EXPECT_EQ(done.exitCode, 0) << describe(done);
  expectInstalled(ReadProduct(productDir()), "EN");
  ASSERT_EQ(kernelStarts(1).size(), 1);
  EXPECT_EQ(kernelStarts(2, std::chrono::seconds(1)).size(), 1) << "the product was started once";
}

TEST_F(RunEnding, CtrlCSaysHowToResumeInTheUsersLanguageAndTheNextRunResumes) {
  ASSERT_NO_FATAL_FAILURE(publish());
  // Every archive comes slowly, so the run is still downloading when the
  // test interrupts it.
  ASSERT_NO_FATAL_FAILURE(serve({}, "location ~ \\.7z$ { limit_rate 48k; }"));
  ChildProgram installer(SetupProgram(), installerEnvironment());
  ASSERT_TRUE(installer.start(installerArguments("ES"), root()));
  QDeadlineTimer deadline(std::chrono::seconds(60));
  while (!QFile::exists(targetDir() + "install.xml") && !deadline.hasExpired() &&
         !installer.waitForExit(std::chrono::milliseconds(20))) {
  }
  ASSERT_TRUE(installer.running()) << describe(installer.finish(std::chrono::seconds(1)));
  ASSERT_EQ(::kill(static_cast<pid_t>(installer.pid()), SIGINT), 0);
  const RunResult cancelled = installer.finish(kRunTimeout);
  ASSERT_TRUE(cancelled.finished) << describe(cancelled);
  EXPECT_EQ(cancelled.exitCode, 5) << describe(cancelled);
  EXPECT_TRUE(cancelled.output.contains(u"[cancelled] cancelado; ejecute el mismo comando de nuevo para continuar"))
      << describe(cancelled);
  EXPECT_TRUE(QFile::exists(targetDir() + "install.xml"));
  expectNotStarted();

  const RunResult resumed = runInstaller("ES");
  ASSERT_TRUE(resumed.finished) << describe(resumed);
  EXPECT_EQ(resumed.exitCode, 0) << describe(resumed);
  EXPECT_EQ(installLog().count(u"Restarted installation"), 1);
  EXPECT_EQ(kernelStarts(1).size(), 1);
}

TEST_F(RunEnding, AServerThatGoesAwayIsWaitedForAsLongAsTheSettingSaysThenTheReportShows) {
  ASSERT_NO_FATAL_FAILURE(publish());
  // Slow enough that no archive is whole when the server goes: the core's
  // alone takes some twenty seconds at this pace.
  ASSERT_NO_FATAL_FAILURE(serve({}, "location ~ \\.7z$ { limit_rate 12k; }"));
  extraInstallerArguments_ << "--reconnect-wait=6";
  // The server goes once an archive's bytes are arriving: its connections
  // are lost in the middle of a transfer, not before the first one started.
  const RunResult run = runStoppingServerWhen(server_, [&] { return archiveArriving(); });
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] report")) << describe(run);
  // The headless progress line says what the run waits for.
  EXPECT_TRUE(run.output.contains(u"Waiting to reconnect - ")) << describe(run);
  const QString log = installLog();
  EXPECT_GE(LogLines(log, "Yellow", "Waiting to reconnect -"), 1);
  EXPECT_EQ(LogLines(log, "Red", "Stopped waiting for the server to answer again: 6 seconds"), 1);
  expectNotStarted();
}

} // namespace
} // namespace solvane::e2e
