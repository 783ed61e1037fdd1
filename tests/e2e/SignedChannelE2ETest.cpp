// A signed channel that was tampered with after publishing: the installer,
// given the publisher's key, refuses what does not match and writes nothing
// of it into the target folder.
#include "e2e/InstallerFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <functional>

namespace solvane::e2e {
namespace {

const QString kInstall = QStringLiteral("release/install/");
const QString kUpdate = QStringLiteral("release/update/");
const QString kLogFolder = QStringLiteral("solvane/database/logs/");

// The listing without the log folder: every run appends to the log, and a run
// that ends on the report page saves the report there.
// Without the installer's log and its record of the installation.
QMap<QString, QString> WithoutLogs(QMap<QString, QString> listing) {
  listing.removeIf([](const auto& entry) {
    return entry.key().startsWith(kLogFolder) || entry.key() == u"solvane/database/install-record.txt";
  });
  return listing;
}

// Copies a published tree, as a mirror or a cache keeps it.
void CopyTree(const QString& from, const QString& to) {
  QProcess copy;
  copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
  ASSERT_TRUE(copy.waitForFinished(60000));
  ASSERT_EQ(copy.exitCode(), 0);
}

const QString kChangedFile = QStringLiteral("modules/kernel/bin/win32/kernel.ini");

class SignedChannel : public InstallerFixture {
protected:
  void TearDown() override {
    mirror_.stop();
    InstallerFixture::TearDown();
  }

  // The sample product, signed with `signer`'s key; the installer trusts
  // the first key pair made ("keys").
  void publishSigned(const QString& signer = QStringLiteral("keys"), const QStringList& extra = {}) {
    const QString trusted = makeKeys("keys");
    const QString signing = signer == u"keys" ? trusted : makeKeys(signer);
    ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
    ASSERT_NO_FATAL_FAILURE(publish(QStringList{"--key", signing + "publisher.key"} + extra));
    extraInstallerArguments_
        << "--public-key=" + QString::fromLatin1(test::Sandbox::read(trusted + "publisher.pub").trimmed());
  }

  // A new release: one installed file changes, and the channel is published
  // again with that key.
  void publishChanged(const QString& keyFolder, const QByteArray& line) {
    QFile file(productDir() + "kernel/" + kChangedFile);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(line), line.size());
    file.close();
    ASSERT_NO_FATAL_FAILURE(publish({"--key", keyFolder + "publisher.key"}));
  }

  QByteArray productFile() const { return test::Sandbox::read(productDir() + "kernel/" + kChangedFile); }
  QByteArray installedFile() const { return test::Sandbox::read(targetDir() + kChangedFile); }

  // The channel's sequence kept in the registry store (the only such value).
  QString keptSequence() const {
    QSettings store(root() + "registry/HKEY_CURRENT_USER.ini", QSettings::IniFormat);
    QStringList values;
    for (const QString& key : store.allKeys())
      if (key.startsWith(u"software/solvane/=channelsequence:release:")) values << store.value(key).toString();
    return values.size() == 1 ? values.first() : values.join(u',');
  }

  // A run that must be refused on the setup page: exit 1, the message, and
  // nothing on the drive changed but the log.
  void expectRefused(const QString& message) {
    // Only the log may change: the installation's record too stays as it is.
    const auto listing = [this] {
      QMap<QString, QString> files = TreeListing(driveDir());
      files.removeIf([](const auto& entry) { return entry.key().startsWith(kLogFolder); });
      return files;
    };
    const QMap<QString, QString> before = listing();
    const int starts = kernelStarts(0, std::chrono::seconds(0)).size();
    const size_t requestsBefore = server_.accessLog().size();
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.output.contains(u"[page] setup")) << describe(run);
    EXPECT_TRUE(run.output.contains(message)) << describe(run);
    EXPECT_EQ(listing(), before);
    expectNotStarted(starts);
    for (const AccessLogEntry& r : requestsSince(requestsBefore))
      EXPECT_FALSE(r.path.endsWith(u".7z") || r.path.endsWith(u".png") || r.path.contains(u"/update/"))
          << "requested " << r.path.toStdString();
  }

  QString served(const QString& path) const { return wwwDir() + path; }

  NginxServer mirror_;
};

// ---------------------------------------------------------------- the key setting

TEST_F(SignedChannel, TheKeyFilesGivenByPathAreUsedAndThePrivateKeyIsRefusedByName) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  ASSERT_NO_FATAL_FAILURE(serve());
  const QString keys = root() + "keys/";
  // The private key: named, with nothing fetched from the channel.
  extraInstallerArguments_ << "--public-key=" + keys + "publisher.key";
  const RunResult refused = runInstaller("EN");
  ASSERT_TRUE(refused.finished) << describe(refused);
  EXPECT_EQ(refused.exitCode, 1) << describe(refused);
  EXPECT_TRUE(refused.output.contains("[message] The publisher key setting")) << describe(refused);
  EXPECT_TRUE(refused.output.contains(keys + "publisher.key holds a private key")) << describe(refused);
  for (const AccessLogEntry& r : server_.accessLog())
    EXPECT_FALSE(r.path.contains(u"idxmodules.xml")) << r.path.toStdString();

  // The path of publisher.pub is as good as its text.
  extraInstallerArguments_.last() = "--public-key=" + keys + "publisher.pub";
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(LogLines(installLog(), "Green", "Module list signature verified."), 1);
  EXPECT_EQ(kernelStarts(1).size(), 1);
}

// ---------------------------------------------------------------- the catalogue

struct CatalogCase {
  const char* name;
  const char* signer;                              // whose key signs the channel
  std::function<bool(const QString& www)> tamper;  // after publishing
  const char* logLead;                             // the red log line's first sentence
  QStringList publishArguments = {};
  const char* message = "[message] The module list could not be verified as the publisher's";
};

void PrintTo(const CatalogCase& c, std::ostream* out) { *out << c.name; }

class RefusedCatalogue : public SignedChannel, public ::testing::WithParamInterface<CatalogCase> {};

TEST_P(RefusedCatalogue, StopsOnTheSetupPageBeforeFetchingAnythingElse) {
  const CatalogCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(publishSigned(QString::fromLatin1(c.signer), c.publishArguments));
  ASSERT_TRUE(c.tamper(wwwDir()));
  ASSERT_NO_FATAL_FAILURE(serve());
  const QMap<QString, QString> before = TreeListing(driveDir());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] setup")) << describe(run);
  EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.message))) << describe(run);
  EXPECT_EQ(LogLines(installLog(), "Red", QString::fromLatin1(c.logLead)), 1) << installLog().toStdString();

  // A fresh run creates the log folder and its log before it reads the
  // catalogue; nothing else may appear on the drive.
  QMap<QString, QString> after = TreeListing(driveDir());
  for (const char* allowed : {"solvane/", "solvane/database/", "solvane/database/logs/",
                                 "solvane/database/logs/installlog.html"})
    EXPECT_EQ(after.remove(QString::fromLatin1(allowed)), 1) << allowed;
  EXPECT_EQ(after, before);
  expectNotStarted();

  const QStringList allowedRequests{"/maintenance.xml", "/release/install//installversion.xml",
                                    "/release/install/idxmodules.xml", "/release/install/idxmodules.xml.sig"};
  for (const AccessLogEntry& r : server_.accessLog())
    EXPECT_TRUE(allowedRequests.contains(r.path)) << "requested " << r.path.toStdString();
}

bool ChangeCaption(const QString& www) {
  const QString catalogue = www + kInstall + "idxmodules.xml";
  const qsizetype at = test::Sandbox::read(catalogue).indexOf("<EN>Kernel</EN>");
  return at >= 0 && FlipByte(catalogue, at + 4);  // "Kernel" becomes "Jernel"
}

INSTANTIATE_TEST_SUITE_P(
    Tampering, RefusedCatalogue,
    ::testing::Values(
        CatalogCase{"TamperedCaption", "keys", ChangeCaption, "The signature of the module list is wrong."},
        CatalogCase{"MissingSignature", "keys",
                      [](const QString& www) { return QFile::remove(www + kInstall + "idxmodules.xml.sig"); },
                      "The signature of the module list is missing."},
        CatalogCase{"SignedByAnotherKey", "other-keys", [](const QString&) { return true; },
                      "The signature of the module list is wrong."},
        // Signed and whole, but kept past its date.
        CatalogCase{"Expired", "keys", [](const QString&) { return true; }, "The module list from ",
                      {"--expires", "2020-01-01"}, "expired on 2020-01-01 and may keep newer versions from you"}),
    [](const ::testing::TestParamInfo<CatalogCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- replay and rotation

TEST_F(SignedChannel, TheFirstChannelServedAgainAfterAnUpdateIsRefusedAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);
  EXPECT_EQ(keptSequence(), "1");
  const QString firstChannel = root() + "www-first";
  ASSERT_NO_FATAL_FAILURE(CopyTree(wwwDir(), firstChannel));

  ASSERT_NO_FATAL_FAILURE(publishChanged(root() + "keys/", "; the second release\n"));
  const RunResult update = runInstaller("EN");
  ASSERT_TRUE(update.finished && update.exitCode == 0) << describe(update);
  ASSERT_EQ(installedFile(), productFile());
  EXPECT_EQ(keptSequence(), "2");

  // A cache or a man in the middle serves the first release again.
  server_.stop();
  ASSERT_NO_FATAL_FAILURE(serve(firstChannel + "/"));
  ASSERT_NO_FATAL_FAILURE(expectRefused("[message] The server " + server_.baseUrl() +
                                        "/release/install/ offers an older module list (number 1) than the one "
                                        "this computer already installed from (number 2)"));
  EXPECT_EQ(installedFile(), productFile());
  EXPECT_EQ(LogLines(installLog(), "Red", "The module list from " + server_.baseUrl() + "/release/install/ is older"), 1);
  EXPECT_EQ(keptSequence(), "2");
}

TEST_F(SignedChannel, ARotatedKeyIsFollowedAndTheOldKeyIsRefusedFromThenOnWhateverItsSequence) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);

  const QString oldKeys = root() + "keys/", nextKeys = root() + "next-keys/";
  const RunResult rotate = RunProgram(PublishProgram(), {"rotate-key", oldKeys + "publisher.key", nextKeys},
                                      QProcessEnvironment::systemEnvironment(), kRunTimeout);
  ASSERT_TRUE(rotate.finished && rotate.exitCode == 0) << describe(rotate);
  ASSERT_NO_FATAL_FAILURE(publishChanged(nextKeys, "; signed with the next key\n"));
  // The installer's setting still names the old key.
  const RunResult rotated = runInstaller("EN");
  ASSERT_TRUE(rotated.finished) << describe(rotated);
  EXPECT_EQ(rotated.exitCode, 0) << describe(rotated);
  EXPECT_EQ(installedFile(), productFile());
  const QString nextKey = QString::fromLatin1(test::Sandbox::read(nextKeys + "publisher.pub").trimmed());
  EXPECT_EQ(LogLines(installLog(), "Blue", "The module list rotates the publisher key to " + nextKey), 1);

  // The old key, leaked say, signs a later release: refused.
  const QByteArray installed = installedFile();
  ASSERT_NO_FATAL_FAILURE(publishChanged(oldKeys, "; signed with the old key again\n"));
  ASSERT_TRUE(test::Sandbox::read(served(kInstall + "idxmodules.xml")).contains("<SEQUENCE>3</SEQUENCE>"));
  ASSERT_NO_FATAL_FAILURE(expectRefused("[message] The module list could not be verified as the publisher's"));
  EXPECT_EQ(installedFile(), installed);
  EXPECT_EQ(LogLines(installLog(), "Red", "The signature of the module list is wrong."), 1);
}

// The archives may come from mirrors, the catalogue never does: a mirror
// that still has the first release's archive under the same name fails its
// digest, and the next source serves the signed one.
TEST_F(SignedChannel, AMirrorServingAnOlderArchiveUnderTheSameNameFailsItsDigestAndTheNextSourceServesIt) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  const QString mirrored = root() + "mirror";
  ASSERT_NO_FATAL_FAILURE(CopyTree(wwwDir(), mirrored));
  ASSERT_NO_FATAL_FAILURE(publishChanged(root() + "keys/", "; the second release\n"));
  ASSERT_NE(test::Sandbox::read(mirrored + "/" + kInstall + "kernel_win32_en.7z"),
            test::Sandbox::read(served(kInstall + "kernel_win32_en.7z")));
  ASSERT_TRUE(mirror_.start(mirrored + "/", root() + "nginx-mirror")) << mirror_.error().toStdString();
  ASSERT_NO_FATAL_FAILURE(serve());
  extraInstallerArguments_ << "--mirrors=" + mirror_.baseUrl();

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");
  const QString log = installLog();
  const QString onMirror = mirror_.baseUrl() + "/" + kInstall, onServer = server_.baseUrl() + "/" + kInstall;
  EXPECT_EQ(LogLines(log, "Black", "File kernel_win32_en.7z failed on " + onMirror + "; trying " + onServer), 1);
  EXPECT_EQ(LogLines(log, "Black", "File kernel_win32_en.7z fetched from " + onServer), 1);
  EXPECT_EQ(LogLines(log, "Black", "File sdk_win32_en.7z fetched from " + onMirror), 1);
  for (const AccessLogEntry& r : mirror_.accessLog())
    EXPECT_TRUE(r.path.endsWith(u".7z")) << "the mirror was asked for " << r.path.toStdString();
}

// ---------------------------------------------------------------- a module archive

TEST_F(SignedChannel, TamperedModuleArchiveIsRefusedAndEndsOnTheReportPage) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  ASSERT_TRUE(FlipByte(served(kInstall + "sdk_win32_en.7z")));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] report")) << describe(run);
  EXPECT_TRUE(run.output.contains("NOT FOUND: " + targetDir() + "sdk_win32_en")) << describe(run);
  EXPECT_GE(LogLines(installLog(), "Red", "File sdk_win32_en.7z does not match its signed digest"), 1);
  expectNotStarted();

  // Refused, deleted and fetched again before it was given up.
  int fetches = 0;
  for (const AccessLogEntry& r : server_.accessLog())
    fetches += r.path == "/" + kInstall + "sdk_win32_en.7z" && (r.status == 200 || r.status == 206);
  EXPECT_GE(fetches, 2);

  // The other modules are installed byte for byte; of the kit only its icon
  // is there, which the catalogue step copies from the channel's sdk.png
  // before any archive is fetched. The archive itself is gone.
  const Product product = ReadProduct(productDir());
  QMap<QString, QString> expected = ExpectedInstallation(product, "EN");
  expected.removeIf([&](const auto& entry) { return entry.value().startsWith(product.root + "sdk/"); });
  expected.insert("sdk/images/icon.png", served(kInstall + "sdk.png"));
  // The state file stays, so that the next start resumes what was given up.
  QStringList installed = installedFiles();
  EXPECT_EQ(installed.removeAll("install.xml"), 1);
  EXPECT_EQ(installed, expected.keys());
  for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    EXPECT_TRUE(SameContent(targetDir() + it.key(), it.value())) << it.key().toStdString();
}

TEST_F(SignedChannel, TamperedModuleIconIsNotKept) {
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  // The kit's archive is refused too, so nothing overwrites the icon later.
  ASSERT_TRUE(FlipByte(served(kInstall + "sdk_win32_en.7z")));
  ASSERT_TRUE(FlipByte(served(kInstall + "sdk.png")));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_FALSE(QFileInfo::exists(targetDir() + "sdk/images/icon.png"))
      << "a file from the channel that does not match its signed digest was kept in the target";
  EXPECT_EQ(LogLines(installLog(), "Red", "The icon "), 1) << installLog().toStdString();
  EXPECT_TRUE(installLog().contains(kInstall + "sdk.png does not match its signed digest"));
  // The icon is not code: the run goes on to the report page for the archive.
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(QFileInfo::exists(targetDir() + "modules/kernel/bin/win32/kernel.ini"));
}

// ---------------------------------------------------------------- repairs

struct RepairCase {
  const char* name;
  const char* tampered;  // below the channel's update folder
  int exitCode;
  QStringList output;    // lines the run prints (the target folder's path follows "NOT FOUND: ")
  QSet<QString> fetchedArchives;
  const char* logText;   // the red log line's start
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.name; }

class RefusedRepair : public SignedChannel, public ::testing::WithParamInterface<RepairCase> {};

// The installed kernel.ini is damaged, so a repair wants it from the update
// folder; what it would repair it with was tampered with.
TEST_P(RefusedRepair, LeavesTheDamagedInstallationAsItWas) {
  const RepairCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(publishSigned());
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);

  const QString damaged = QStringLiteral("modules/kernel/bin/win32/kernel.ini");
  const QByteArray damage = "[kernel]\nport=1\n";
  sandbox_.write("drive/solvane/" + damaged, damage);
  ASSERT_TRUE(FlipByte(served(kUpdate + QString::fromLatin1(c.tampered))));
  const QMap<QString, QString> before = TreeListing(driveDir());
  const size_t requestsBefore = server_.accessLog().size();

  const RunResult repair = runInstaller("EN");
  ASSERT_TRUE(repair.finished) << describe(repair);
  EXPECT_EQ(repair.exitCode, c.exitCode) << describe(repair);
  for (QString line : c.output)
    EXPECT_TRUE(repair.output.contains(line.replace("NOT FOUND: ", "NOT FOUND: " + targetDir()))) << describe(repair);
  EXPECT_GE(LogLines(installLog(), "Red", QString::fromLatin1(c.logText)), 1) << installLog().toStdString();
  EXPECT_TRUE(installLog().contains(u"does not match its signed digest"));

  EXPECT_EQ(FetchedArchives(requestsSince(requestsBefore)), c.fetchedArchives);
  EXPECT_EQ(test::Sandbox::read(targetDir() + damaged), damage);
  expectNotStarted(1);
  // A pass that gave up a download keeps its state file for the next start.
  QMap<QString, QString> after = TreeListing(driveDir());
  after.remove("solvane/install.xml");
  EXPECT_EQ(WithoutLogs(after), WithoutLogs(before));
}

INSTANTIATE_TEST_SUITE_P(
    Tampering, RefusedRepair,
    ::testing::Values(
        // A refused file list ends the plan and counts as a file the pass
        // did not get: the run ends on the report page, not as done.
        RepairCase{"TamperedFileList",
                   "modules/kernel/kernel_win32_en.xml",
                   2,
                   {"[message] Could not get the file list", "[page] report",
                    "NOT FOUND: modules/kernel/kernel_win32_en.xml"},
                   {},
                   "Error getting File List to Download."},
        RepairCase{"MismatchingFile",
                   "modules/kernel/bin/win32/kernel.ini.7z",
                   2,
                   {"[page] report", "NOT FOUND: modules/kernel/bin/win32/kernel.ini"},
                   {"/release/update/modules/kernel/bin/win32/kernel.ini.7z"},
                   "File modules/kernel/bin/win32/kernel.ini.7z does not match its signed digest"}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

} // namespace
} // namespace solvane::e2e
