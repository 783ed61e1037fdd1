// The space check before the first byte: the publisher writes each module's
// unpacked size into the catalogue, the installer adds up what the run will
// write, and a run the disk cannot hold stops on the setup page having
// fetched nothing.
#include "e2e/InstallerFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace solvane::e2e {
namespace {

class SpaceCheck : public InstallerFixture {
protected:
  // The figures of the installer's disk-space log line.
  struct Figures {
    bool found = false;
    qint64 needed = 0, downloads = 0, joining = 0, files = 0, present = 0, free = 0;
  };
  Figures figures(const QString& lead) const {
    static const QRegularExpression line(QStringLiteral(
        "(\\d+) bytes needed \\(downloads (\\d+), joining (\\d+), files (\\d+) less (\\d+) present\\), (-?\\d+) "
        "bytes free"));
    const QString log = installLog();
    const qsizetype at = log.indexOf(lead);
    if (at < 0) return {};
    const QRegularExpressionMatch m = line.match(log, at);
    if (!m.hasMatch()) return {};
    return {true,
            m.captured(1).toLongLong(),
            m.captured(2).toLongLong(),
            m.captured(3).toLongLong(),
            m.captured(4).toLongLong(),
            m.captured(5).toLongLong(),
            m.captured(6).toLongLong()};
  }
};

TEST_F(SpaceCheck, TheEstimateOfAFreshInstallationIsWhatLandsOnTheDisk) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  const QString catalogue = QString::fromUtf8(test::Sandbox::read(wwwDir() + "release/install/idxmodules.xml"));
  EXPECT_TRUE(catalogue.contains("<ANIMATION_UNPACKED>")) << catalogue.toStdString();
  EXPECT_TRUE(catalogue.contains("<WIN32_EN_UNPACKED>")) << catalogue.toStdString();
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished && run.exitCode == 0) << describe(run);

  const Figures f = figures("Disk space in " + targetDir());
  ASSERT_TRUE(f.found) << installLog().toStdString();
  qint64 installed = 0;
  for (const QString& path : installedFiles()) installed += QFileInfo(targetDir() + path).size();
  EXPECT_EQ(f.files, installed);
  // Only the module icons the catalogue brought are there before the run.
  EXPECT_LT(f.present, f.files);
  qint64 fetched = 0, largest = 0;
  for (const QString& path : FetchedArchives(server_.accessLog())) {
    const qint64 size = QFileInfo(wwwDir() + path.mid(1)).size();
    fetched += size;
    largest = std::max(largest, size);
  }
  // The animation archive is counted as large as the video it holds.
  const qint64 animationArchive = QFileInfo(wwwDir() + "release/install/brain.wmv.7z").size();
  const qint64 animation = QFileInfo(targetDir() + "brain.wmv").size();
  EXPECT_EQ(f.downloads, fetched - animationArchive + animation);
  EXPECT_GE(f.joining, largest - animationArchive);
  EXPECT_EQ(f.needed, f.downloads + f.joining + f.files - f.present);
  EXPECT_GT(f.free, f.needed);
}

TEST_F(SpaceCheck, ARunTheDiskCannotHoldStopsOnTheSetupPageAndFetchesNothing) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  // An unsigned channel whose modules each claim a tebibyte unpacked in
  // Portuguese, the most a catalogue may claim.
  const QString catalogFile = wwwDir() + "release/install/idxmodules.xml";
  QString catalogue = QString::fromUtf8(test::Sandbox::read(catalogFile));
  static const QRegularExpression unpacked(QStringLiteral("<WIN32_PT_UNPACKED>\\d+<"));
  ASSERT_GE(catalogue.count(unpacked), 3) << catalogue.toStdString();
  catalogue.replace(unpacked, QStringLiteral("<WIN32_PT_UNPACKED>1099511627776<"));
  {
    QFile out(catalogFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(catalogue.toUtf8());
  }
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("PT");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains("[page] setup")) << describe(run);
  EXPECT_FALSE(run.output.contains("[page] progress")) << describe(run);
  // Both figures, in the run's language.
  static const QRegularExpression message(
      QStringLiteral("\\[message\\] Não há espaço livre suficiente em .*: a instalação precisa de [\\d.,]+ TB e há "
                     "[\\d.,]+ [KMGT]?B(ytes)? livres"));
  EXPECT_TRUE(message.match(run.output).hasMatch()) << describe(run);

  const Figures f = figures("Not enough disk space in " + targetDir());
  ASSERT_TRUE(f.found) << installLog().toStdString();
  EXPECT_GE(f.needed, 3 * 1099511627776LL);
  EXPECT_GT(f.free, 0);
  EXPECT_LT(f.free, f.needed);

  EXPECT_TRUE(FetchedArchives(server_.accessLog()).isEmpty());
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  // Only the module icons, which reading the catalogue brings, are there.
  for (const QString& path : installedFiles()) EXPECT_TRUE(path.endsWith(u"/icon.png")) << path.toStdString();
  expectNotStarted();
}

} // namespace
} // namespace solvane::e2e
