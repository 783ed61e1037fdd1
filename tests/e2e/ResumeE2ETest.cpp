// An installation killed with SIGKILL in the middle of a large, slow download
// and started again resumes from its state file and its part files.
#include "e2e/InstallerFixture.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <iterator>

namespace solvane::e2e {
namespace {

constexpr qint64 kLargeFileSize = 40LL << 20;
// A file of this size is fetched in six parts over six connections.
constexpr int kParts = 6;
const char* const kLargeArchive = "release/install/bigdata_win32_en.7z";

class InterruptedInstallation : public InstallerFixture {
protected:
  // A module holding one large file of random bytes (its archive is as large),
  // last in the catalogue so every other archive is done before it starts.
  void addLargeModule() {
    QByteArray bytes(kLargeFileSize, Qt::Uninitialized);
    QRandomGenerator generator(20261222);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
    sandbox_.write("product/bigdata/modules/bigdata/data/blob.bin", bytes);
    sandbox_.write("product/bigdata/modules/bigdata/images/icon.png",
                   test::Sandbox::read(productDir() + "tutorial/modules/tutorial/images/icon.png"));
    QFile manifest(productDir() + "product.ini");
    ASSERT_TRUE(manifest.open(QIODevice::Append));
    manifest.write("\n[module bigdata]\ngroup = extras\nlanguages = EN\nselected = true\ninstallation = true\n"
                   "dependences = kernel\nplatforms = win32\ncaption.EN = Large data\ninfo.EN = One large file.\n");
  }

  // Bytes of the large archive in its part files now.
  qint64 partBytes() const {
    qint64 total = 0;
    const QFileInfoList parts = QDir(targetDir()).entryInfoList({"bigdata_win32_en.7z.A0*"}, QDir::Files);
    for (const QFileInfo& part : parts) total += part.size();
    return total;
  }

  qint64 largeArchiveBytesServed() const {
    qint64 total = 0;
    for (const AccessLogEntry& r : server_.accessLog())
      if (r.method == u"GET" && r.path == u'/' + QString::fromLatin1(kLargeArchive)) total += r.bytesSent;
    return total;
  }
};

TEST_F(InterruptedInstallation, ResumesFromTheStateAndPartFilesAfterSigkill) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  // Level 0 keeps publishing fast; random bytes do not shrink anyway.
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const qint64 archiveSize = QFileInfo(wwwDir() + kLargeArchive).size();
  ASSERT_GT(archiveSize, kLargeFileSize);
  // About 4 MB/s over six connections: some ten seconds for the whole file.
  ASSERT_NO_FATAL_FAILURE(serve({}, QStringLiteral("location = /%1 { limit_rate 640k; }").arg(kLargeArchive)));

  const double killPoints[] = {0.2, 0.45, 0.7};
  const int kills = static_cast<int>(std::size(killPoints));
  for (const double point : killPoints) {
    SCOPED_TRACE(testing::Message() << "killed at " << point * 100 << "% of the large archive");
    ChildProgram installer(SetupProgram(), installerEnvironment());
    ASSERT_TRUE(installer.start(installerArguments("EN"), root()));
    const qint64 goal = static_cast<qint64>(point * static_cast<double>(archiveSize));
    QDeadlineTimer deadline(std::chrono::seconds(90));
    while (partBytes() < goal && !deadline.hasExpired() && !installer.waitForExit(std::chrono::milliseconds(20))) {
    }
    ASSERT_TRUE(installer.running()) << "the installer ended before the kill point (part files hold " << partBytes()
                                     << " bytes)\n"
                                     << describe(installer.finish(std::chrono::seconds(1)));
    ASSERT_GE(partBytes(), goal) << "the download did not get that far in time";
    installer.killNow();
    EXPECT_TRUE(QFile::exists(targetDir() + "install.xml"));
  }

  const RunResult last = runInstaller("EN");
  ASSERT_TRUE(last.finished) << describe(last);
  EXPECT_EQ(last.exitCode, 0) << describe(last);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  EXPECT_EQ(kernelStarts(1).size(), 1);

  const QString log = installLog();
  EXPECT_EQ(log.count(u"Restarted installation"), kills);
  EXPECT_EQ(log.count("Resuming download: " + server_.baseUrl() + '/' + kLargeArchive), kills);

  // Every part resumes from its part file, so a kill costs at most one
  // part's range fetched again (in practice only what the parts had received
  // but not yet written).
  const qint64 served = largeArchiveBytesServed();
  const qint64 segment = archiveSize / kParts;
  EXPECT_GE(served, archiveSize);
  EXPECT_LE(served, archiveSize + kills * segment);
  std::printf("[ resumed  ] archive %lld bytes, served %lld bytes (%lld again after %d kills, a part is %lld)\n",
              static_cast<long long>(archiveSize), static_cast<long long>(served),
              static_cast<long long>(served - archiveSize), kills, static_cast<long long>(segment));
}

} // namespace
} // namespace solvane::e2e
