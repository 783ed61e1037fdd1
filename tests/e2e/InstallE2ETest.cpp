// The whole installer against a real nginx: fresh installation, repair,
// offline media, the pages that refuse to install, and a file missing on the
// server.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QFile>

namespace solvane::e2e {
namespace {

QString NewerVersion(const QString& version) {
  QStringList numbers = version.split(u'.');
  numbers.last() = QString::number(numbers.last().toInt() + 1);
  return numbers.join(u'.');
}

// A fresh installation from an unsigned channel and from a signed one that
// the installer is given the publisher's key for.
class FreshInstallation : public InstallerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FreshInstallation, InstallsTheSelectedModulesByteExactAndStartsTheProduct) {
  const bool signedChannel = GetParam();
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  // One module without an icon: the channel has none for it to serve.
  ASSERT_TRUE(QFile::remove(productDir() + "tutorial/modules/tutorial/images/icon.png"));
  if (signedChannel) {
    const QString keys = makeKeys("keys");
    ASSERT_NO_FATAL_FAILURE(publish({"--key", keys + "publisher.key"}));
    extraInstallerArguments_
        << "--public-key=" + QString::fromLatin1(test::Sandbox::read(keys + "publisher.pub").trimmed());
  } else {
    ASSERT_NO_FATAL_FAILURE(publish());
  }
  ASSERT_EQ(QFile::exists(wwwDir() + "release/install/idxmodules.xml.sig"), signedChannel);
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);

  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QDir(targetDir() + "modules/tutorial").exists());
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  const QStringList starts = kernelStarts(1);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_TRUE(starts[0].startsWith(u"started ")) << starts[0].toStdString();
  EXPECT_TRUE(QFile::exists(desktopDir() + "Solvane.desktop"));

  // A fresh installation fetches one archive per selected module in its
  // language, and the animation, all from the channel's install folder.
  const QSet<QString> expected{"/release/install/brain.wmv.7z", "/release/install/kernel_win32_en.7z",
                               "/release/install/agent_win32_en.7z", "/release/install/liora_win32_en.7z",
                               "/release/install/sdk_win32_en.7z"};
  EXPECT_EQ(FetchedArchives(server_.accessLog()), expected);

  // Nothing is asked for that the channel does not have (the catalogue names
  // the icons there are), and the unselected module's folder, made in this
  // run only for its icon, did not go to the trash.
  for (const AccessLogEntry& request : server_.accessLog())
    EXPECT_LT(request.status, 400) << request.path.toStdString() << " answered " << request.status;
  EXPECT_TRUE(QDir(root() + "data/Trash/files").isEmpty()) << "a fresh installation trashed something";

  // A successful run reads as one: no red entry but the unsigned channel's
  // warning, and the log does not begin with a note that it was in use.
  const QString log = installLog();
  EXPECT_EQ(LogLines(log, "Green", "Module list signature verified."), signedChannel ? 1 : 0);
  EXPECT_EQ(LogLines(log, "Red", "The download channel is not verified: "), signedChannel ? 0 : 1);
  EXPECT_EQ(log.count("<FONT color=\"Red\">"), signedChannel ? 0 : 1) << log.toStdString();
  EXPECT_FALSE(log.contains("log file in use")) << log.toStdString();
  // The start line that tells the runs which did not start the product.
  EXPECT_EQ(LogLines(log, "Blue", "Loading Solvane..."), 1) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Channels, FreshInstallation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Signed" : "Unsigned"; });

class OnlineInstallation : public InstallerFixture {};

TEST_F(OnlineInstallation, RepairFetchesOnlyTheDamagedAndMissingFiles) {
  ASSERT_NO_FATAL_FAILURE(installSampleProduct());

  // Two files gone (one small, one of the large-file worker), three damaged
  // (one with its size kept, so only the digest tells), and the user's
  // database changed, which a repair must leave alone.
  const QStringList deleted{"sdk/readme.txt", "modules/kernel/data/knowledge.bin"};
  const QStringList damaged{"modules/kernel/bin/win32/kernel.ini", "modules/agent/agent.ini",
                            "modules/agent/characters/liora/liora.chr"};
  for (const QString& path : deleted) ASSERT_TRUE(QFile::remove(targetDir() + path)) << path.toStdString();
  {
    QFile ini(targetDir() + damaged[0]);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[kernel]\nport=1\n");
    QFile agent(targetDir() + damaged[1]);
    ASSERT_TRUE(agent.open(QIODevice::Append));
    agent.write("voice.ES=Nobody\n");
    QFile character(targetDir() + damaged[2]);
    ASSERT_TRUE(character.open(QIODevice::ReadWrite));
    ASSERT_TRUE(character.seek(1000));
    character.write("XXXX");
  }
  const QString databasePath = "modules/kernel/data/memory.db";
  const QString database = targetDir() + databasePath;
  {
    QFile db(database);
    ASSERT_TRUE(db.open(QIODevice::Append));
    db.write("user=someone\n");
  }
  const QByteArray userDatabase = test::Sandbox::read(database);

  const size_t before = server_.accessLog().size();
  const RunResult repair = runInstaller("EN");
  ASSERT_TRUE(repair.finished) << describe(repair);
  EXPECT_EQ(repair.exitCode, 0) << describe(repair);

  QSet<QString> expected;
  for (const QString& path : deleted + damaged) expected.insert("/release/update/" + path + ".7z");
  const std::vector<AccessLogEntry> requests = requestsSince(before);
  EXPECT_EQ(FetchedArchives(requests), expected);
  for (const AccessLogEntry& r : requests)
    EXPECT_TRUE(r.path.endsWith(u".7z") || r.path.endsWith(u".xml") || r.path.endsWith(u".png"))
        << "unexpected request " << r.path.toStdString();

  EXPECT_EQ(test::Sandbox::read(database), userDatabase);
  expectInstalled(ReadProduct(productDir()), "EN", {databasePath});
  EXPECT_EQ(kernelStarts(2).size(), 2);
}

TEST_F(OnlineInstallation, ArchiveMissingOnTheServerEndsOnTheReportPage) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_TRUE(QFile::remove(wwwDir() + "release/install/sdk_win32_en.7z"));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] report")) << describe(run);
  // The terminal gets the report as plain text, with the address that failed
  // and the option that stands for "Continue"; the saved page stays HTML and
  // names the address too.
  const QString address = server_.baseUrl() + "/release/install/sdk_win32_en.7z";
  EXPECT_TRUE(run.output.contains("NOT FOUND: " + targetDir() + "sdk_win32_en (from " + address + ")")) << describe(run);
  EXPECT_TRUE(run.output.contains(u"Below I\u00b4ve listed the files")) << describe(run);
  EXPECT_FALSE(run.output.contains(u"&#")) << describe(run);
  EXPECT_TRUE(run.output.contains(u"run the same command with --continue-on-report 1")) << describe(run);
  const QString page = QString::fromUtf8(test::Sandbox::read(targetDir() + "database/logs/report.html"));
  EXPECT_TRUE(page.contains("NOT FOUND: </span>" + targetDir() + "sdk_win32_en<br />(from " + address + ")</p>"))
      << page.toStdString();
  EXPECT_TRUE(page.contains(u"I&#180;ve")) << page.toStdString();
  EXPECT_TRUE(installLog().contains("File " + server_.baseUrl() + "/release/install/sdk_win32_en.7z not found"));
  expectNotStarted();
}

class OfflineInstallation : public InstallerFixture {};

// Media need no server: with one, it only answers the maintenance check;
// without one (nothing listens at its address), the check is logged and the
// installation goes on from the media.
TEST_F(OfflineInstallation, InstallsFromTheMediaBesideTheInstallerWithOrWithoutAServer) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  const QString media = root() + "media/";
  ASSERT_NO_FATAL_FAILURE(publish({"--offline", media}));
  // The installer finds the catalogue in its own folder, so it runs from a
  // copy beside the media (its path is read from /proc, a link would not do).
  const QString installer = media + "solvane-setup";
  ASSERT_TRUE(QFile::copy(SetupProgram(), installer));
  QFile::setPermissions(installer, QFile::permissions(SetupProgram()));
  const QString status = root() + "status/";
  QDir().mkpath(status);
  ASSERT_TRUE(QFile::copy(wwwDir() + "maintenance.xml", status + "maintenance.xml"));
  ASSERT_NO_FATAL_FAILURE(serve(status));

  const struct {
    const char* name;
    bool server;
    const char* language;
  } rows[] = {{"the server answers the check", true, "PT"}, {"no server", false, "EN"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.server) server_.stop();
    QDir(driveDir()).removeRecursively();
    QFile::remove(markFile());
    const RunResult run = runInstaller(row.language, installer);
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    expectInstalled(ReadProduct(productDir()), row.language);
    EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
    EXPECT_EQ(kernelStarts(1).size(), 1);
    const QString checkFailed = "Cannot read " + server_.baseUrl() + "/maintenance.xml";
    EXPECT_EQ(LogLines(installLog(), "Black", checkFailed), row.server ? 0 : 1) << installLog().toStdString();
  }
  const std::vector<AccessLogEntry> requests = server_.accessLog();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, QStringLiteral("/maintenance.xml"));
}

// Channels that refuse the installation: the run ends on a page that only
// closes, with nothing installed and nothing downloaded.
struct RefusalCase {
  const char* name;
  QStringList publishArguments;
  int exitCode;
  const char* page;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedInstallation : public InstallerFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedInstallation, EndsOnItsPageWithNothingInstalled) {
  const RefusalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish(c.publishArguments));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
  EXPECT_TRUE(run.output.contains(QString::fromLatin1("[page] ") + c.page)) << describe(run);
  EXPECT_FALSE(QDir(targetDir()).exists());
  expectNotStarted();
  for (const AccessLogEntry& r : server_.accessLog())
    EXPECT_TRUE(r.path == u"/maintenance.xml" || r.path.endsWith(u"/installversion.xml"))
        << "requested " << r.path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, RefusedInstallation,
                         ::testing::Values(RefusalCase{"Maintenance", {"--maintenance", "blocked"}, 3, "maintenance"},
                                           RefusalCase{"OutOfDate", {"--version", NewerVersion(InstallerVersion())},
                                                       4, "version"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

} // namespace
} // namespace solvane::e2e
