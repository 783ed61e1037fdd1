// Mirrors: the archives come from the mirrors in order, a file that fails on
// one (missing, other bytes than the signed ones, a server that stopped)
// from the next, the download server last; the catalogue, its signature and
// the version files only ever from the download server.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>


namespace solvane::e2e {
namespace {

// Copies the published tree, so that a mirror serves the same channel.
void CopyTree(const QString& from, const QString& to) {
  QProcess copy;
  copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
  ASSERT_TRUE(copy.waitForFinished(60000));
  ASSERT_EQ(copy.exitCode(), 0);
}

class Mirrors : public InstallerFixture {
protected:
  void TearDown() override {
    missingAndTampered_.stop();
    stopping_.stop();
    InstallerFixture::TearDown();
  }
  NginxServer missingAndTampered_;
  NginxServer stopping_;
};

TEST_F(Mirrors, FilesComeFromTheMirrorThatHasThemAndTheInstallationIsExactWhenOneStops) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  const QString keys = makeKeys("keys");
  ASSERT_NO_FATAL_FAILURE(publish({"--key", keys + "publisher.key"}));
  extraInstallerArguments_ << "--public-key=" + QString::fromLatin1(test::Sandbox::read(keys + "publisher.pub").trimmed());
  const QString channel = QStringLiteral("release/install/");

  // The first mirror lacks the kernel's archive and has other bytes for the
  // agent's than the publisher signed.
  const QString first = root() + "mirror-a/";
  ASSERT_NO_FATAL_FAILURE(CopyTree(wwwDir(), first));
  ASSERT_TRUE(QFile::remove(first + channel + "kernel_win32_en.7z"));
  {
    QFile agent(first + channel + "agent_win32_en.7z");
    ASSERT_TRUE(agent.open(QIODevice::ReadWrite));
    ASSERT_TRUE(agent.seek(agent.size() / 2));
    ASSERT_EQ(agent.write("tampered"), 8);
  }
  // The second has everything, slowly enough to be stopped while it sends.
  const QString second = root() + "mirror-b/";
  ASSERT_NO_FATAL_FAILURE(CopyTree(wwwDir(), second));
  ASSERT_TRUE(missingAndTampered_.start(first, root() + "nginx-a")) << missingAndTampered_.error().toStdString();
  ASSERT_TRUE(stopping_.start(second, root() + "nginx-b", "location ~ \\.7z$ { limit_rate 12k; }"))
      << stopping_.error().toStdString();
  ASSERT_NO_FATAL_FAILURE(serve());
  extraInstallerArguments_ << "--mirrors=" + missingAndTampered_.baseUrl() + " " + stopping_.baseUrl();

  // The second mirror is stopped once it was asked for an archive.
  const RunResult run = runStoppingServerWhen(stopping_, [&] { return !FetchedArchives(stopping_.accessLog()).isEmpty(); });
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(kernelStarts(1).size(), 1);

  // Where each archive came from: the first mirror whenever it had the
  // signed bytes, else the second or the download server.
  const QString log = installLog();
  const QString at = "/" + channel;
  const QString a = missingAndTampered_.baseUrl() + at, b = stopping_.baseUrl() + at, main = server_.baseUrl() + at;
  for (const char* archive : {"brain.wmv.7z", "liora_win32_en.7z", "sdk_win32_en.7z"})
    EXPECT_EQ(LogLines(log, "Black", "File " + QString::fromLatin1(archive) + " fetched from " + a), 1) << archive;
  for (const char* archive : {"kernel_win32_en.7z", "agent_win32_en.7z"}) {
    const QString name = QString::fromLatin1(archive);
    EXPECT_EQ(LogLines(log, "Black", "File " + name + " failed on " + a + "; trying " + b), 1) << archive;
    EXPECT_EQ(LogLines(log, "Black", "File " + name + " fetched from " + a), 0) << archive;
    EXPECT_EQ(LogLines(log, "Black", "File " + name + " fetched from " + b) +
                  LogLines(log, "Black", "File " + name + " fetched from " + main),
              1)
        << archive;
  }
  // The first mirror's misses were covered by the next server: notes in the
  // normal colour, none red.
  EXPECT_GE(LogLines(log, "Black", "File " + a), 1);
  EXPECT_EQ(LogLines(log, "Red", "File " + a), 0);
  // The mirrors served archives only: what is signed, and the signature,
  // came from the download server.
  for (const NginxServer* mirror : {&missingAndTampered_, &stopping_})
    for (const AccessLogEntry& request : mirror->accessLog())
      EXPECT_TRUE(request.path.startsWith(at) && request.path.endsWith(u".7z")) << request.path.toStdString();
  bool catalogueFromMain = false;
  for (const AccessLogEntry& request : server_.accessLog())
    catalogueFromMain = catalogueFromMain || request.path.endsWith(u"idxmodules.xml.sig");
  EXPECT_TRUE(catalogueFromMain);
}

// Without a publisher key nothing proves a mirror's bytes, but they must
// still be what the catalogue describes: an archive cut short, or one of the
// right size that does not unpack, is the mirror's failure and comes from the
// download server instead of being unpacked into a damaged installation.
TEST_F(Mirrors, AnUnsignedChannelsMirrorWithCutAndTamperedArchivesIsPassedOver) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  const QString channel = QStringLiteral("release/install/");
  const QString lying = root() + "mirror-a/";
  ASSERT_NO_FATAL_FAILURE(CopyTree(wwwDir(), lying));
  {
    QFile kernel(lying + channel + "kernel_win32_en.7z");
    ASSERT_TRUE(kernel.open(QIODevice::ReadWrite));
    ASSERT_TRUE(kernel.resize(kernel.size() / 2));
    QFile agent(lying + channel + "agent_win32_en.7z");
    ASSERT_TRUE(agent.open(QIODevice::ReadWrite));
    ASSERT_TRUE(agent.seek(agent.size() / 2));
    ASSERT_EQ(agent.write("tampered"), 8);
  }
  ASSERT_TRUE(missingAndTampered_.start(lying, root() + "nginx-a")) << missingAndTampered_.error().toStdString();
  ASSERT_NO_FATAL_FAILURE(serve());
  extraInstallerArguments_ << "--mirrors=" + missingAndTampered_.baseUrl();

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");

  const QString log = installLog();
  const QString at = "/" + channel;
  const QString a = missingAndTampered_.baseUrl() + at, main = server_.baseUrl() + at;
  for (const char* archive : {"kernel_win32_en.7z", "agent_win32_en.7z"}) {
    const QString name = QString::fromLatin1(archive);
    EXPECT_EQ(LogLines(log, "Black", "File " + name + " from " + a + name + " is "), 1) << archive;
    EXPECT_EQ(LogLines(log, "Black", "File " + name + " fetched from " + main), 1) << archive;
  }
  for (const char* archive : {"brain.wmv.7z", "liora_win32_en.7z", "sdk_win32_en.7z"})
    EXPECT_EQ(LogLines(log, "Black", "File " + QString::fromLatin1(archive) + " fetched from " + a), 1) << archive;
  EXPECT_EQ(kernelStarts(1).size(), 1);
}

} // namespace
} // namespace solvane::e2e
