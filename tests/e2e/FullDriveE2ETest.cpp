// A drive that another program fills while the archives arrive: the run
// stops at once naming the drive and the space it needs, keeps its part files
// and state file, and the run after space was made finishes from them.
#include "e2e/InstallerFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace solvane::e2e {
namespace {

constexpr qint64 kLargeFileSize = 8LL << 20;
constexpr auto kDriveSize = "40m";

class FullDrive : public InstallerFixture {
protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "a small drive of its own needs root (mount -t tmpfs)";
    const QByteArray options = QByteArray("size=") + kDriveSize;
    if (::mount("tmpfs", QFile::encodeName(driveDir()).constData(), "tmpfs", 0, options.constData()) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    InstallerFixture::TearDown();
    if (mounted_) ::umount2(QFile::encodeName(driveDir()).constData(), MNT_DETACH);
  }

  // A module of one large file of random bytes, last in the catalogue.
  void addLargeModule() {
    QByteArray bytes(kLargeFileSize, Qt::Uninitialized);
    QRandomGenerator generator(21);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
    sandbox_.write("product/bigdata/modules/bigdata/data/blob.bin", bytes);
    sandbox_.write("product/bigdata/modules/bigdata/images/icon.png",
                   test::Sandbox::read(productDir() + "tutorial/modules/tutorial/images/icon.png"));
    QByteArray manifest = test::Sandbox::read(productDir() + "product.ini");
    manifest += "\n[module bigdata]\ngroup = extras\nlanguages = EN\nselected = true\ninstallation = true\n"
                "dependences =\nplatforms = win32\ncaption.EN = Large data\ninfo.EN = One large file.\n";
    sandbox_.write("product/product.ini", manifest);
  }

  qint64 partBytes() const {
    qint64 total = 0;
    for (const QFileInfo& part : QDir(targetDir()).entryInfoList({"bigdata_win32_en.7z.A0*"}, QDir::Files))
      total += part.size();
    return total;
  }

  // Writes into the drive until it takes no more, as another program would.
  void fillTheDrive() const {
    QFile filler(driveDir() + "filler.bin");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    for (int i = 0; i < 4096 && filler.write(block) == block.size() && filler.flush(); ++i) {
    }
  }

  bool mounted_ = false;
};

TEST_F(FullDrive, StopsNamingTheDriveKeepsThePartFilesAndTheNextRunFinishes) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  ASSERT_NO_FATAL_FAILURE(serve({}, "location = /release/install/bigdata_win32_en.7z { limit_rate 256k; }"));
  extraInstallerArguments_ << "--progress=json";

  ChildProgram installer(SetupProgram(), installerEnvironment());
  ASSERT_TRUE(installer.start(installerArguments("EN"), root()));
  QDeadlineTimer deadline(std::chrono::seconds(90));
  while (partBytes() < (1 << 20) && !deadline.hasExpired() && !installer.waitForExit(std::chrono::milliseconds(5))) {
  }
  ASSERT_TRUE(installer.running()) << describe(installer.finish(std::chrono::seconds(1)));
  ASSERT_NO_FATAL_FAILURE(fillTheDrive());
  const RunResult full = installer.finish(kRunTimeout);
  ASSERT_TRUE(full.finished) << describe(full);
  EXPECT_EQ(full.exitCode, 1) << describe(full);

  // The message names the drive and the space the installation needs.
  const QString drive = QDir(driveDir()).absolutePath();
  bool named = false;
  for (const QString& line : full.output.split(u'\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
    if (event.value("event").toString() != u"message") continue;
    const QString text = event.value("text").toString();
    named = named || (text.contains("Writing to the drive " + drive) && text.contains("No space left on device") &&
                      text.contains(" free there and "));
  }
  EXPECT_TRUE(named) << describe(full);
  EXPECT_FALSE(full.output.contains(u"12004")) << describe(full);
  EXPECT_FALSE(full.output.contains(u"NOT FOUND")) << describe(full);

  // The percentage never went backwards.
  int last = -1;
  bool backwards = false;
  for (const QString& line : full.output.split(u'\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
    if (event.value("event").toString() != u"progress") continue;
    const int percent = event.value("percent").toInt();
    backwards = backwards || percent < last;
    last = percent;
  }
  EXPECT_FALSE(backwards) << describe(full);

  // What arrived stays for the next run, and the log holds whole lines only.
  const qint64 held = partBytes();
  EXPECT_GT(held, 0);
  // The state file written after the stop is whole, or the one before it is.
  EXPECT_TRUE(test::Sandbox::read(targetDir() + "install.xml").endsWith("</install>\r\n"));
  const QStringList lines = installLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  static const QRegularExpression whole(QStringLiteral("^(<HTML><BODY>|(<FONT color=\"\\w+\">[^\\r\\n]*?</FONT><BR>)+)$"));
  for (const QString& line : lines) EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
  EXPECT_LE(installLog().count(u"Error on writing log file"), 1);

  // Space made, the same command finishes from the part files (served at
  // full speed now: the pace only had to keep the first run at work).
  ASSERT_TRUE(QFile::remove(driveDir() + "filler.bin"));
  const size_t before = server_.accessLog().size();
  server_.stop();
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult rerun = runInstaller("EN");
  ASSERT_TRUE(rerun.finished) << describe(rerun);
  EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
  EXPECT_EQ(installLog().count(u"Restarted installation"), 1);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  qint64 served = 0;
  for (const AccessLogEntry& r : requestsSince(before))
    if (r.path == u"/release/install/bigdata_win32_en.7z") served += r.bytesSent;
  const qint64 archiveSize = QFileInfo(wwwDir() + "release/install/bigdata_win32_en.7z").size();
  EXPECT_LE(served, archiveSize - held + (1 << 20));
}

} // namespace
} // namespace solvane::e2e
