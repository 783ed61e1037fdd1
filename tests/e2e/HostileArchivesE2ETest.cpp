// Archives that do more than their catalogue says: one that unpacks to far
// more bytes than its module's unpacked figure, one that carries a file over
// the installer's own log. Both are unpack failures: the run ends on the
// report page naming the archive, and what the installer keeps for itself
// stays its own.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace solvane::e2e {
namespace {

class HostileArchives : public InstallerFixture {
protected:
  QString reportFile() const { return root() + "outcome.json"; }
  void SetUp() override {
    InstallerFixture::SetUp();
    extraInstallerArguments_ << "--report-json" << reportFile();
  }
  // The files the run reported as not unpacked.
  QStringList unpackFailures() const {
    const QJsonObject report = QJsonDocument::fromJson(test::Sandbox::read(reportFile())).object();
    QStringList files;
    for (const QJsonValue& failure : report.value("failed").toArray())
      if (failure.toObject().value("reason").toString() == u"unpack") files << failure.toObject().value("file").toString();
    return files;
  }
  void editServed(const QString& file, const QByteArray& from, const QByteArray& to) {
    const QString served = wwwDir() + file;
    QByteArray text = test::Sandbox::read(served);
    ASSERT_TRUE(text.contains(from)) << from.toStdString();
    text.replace(from, to);
    QFile::remove(served);
    sandbox_.write("www/" + file, text);
  }
};

qint64 BytesBelow(const QString& folder) {
  qint64 bytes = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) bytes += it.nextFileInfo().size();
  return bytes;
}

TEST_F(HostileArchives, AnArchiveUnpackingToFarMoreThanItsCatalogueSaysIsStoppedAndReported) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  // The agent's archive unpacks to some 300 KB in English; the catalogue claims 1000 bytes.
  const QString catalogue = "release/install/idxmodules.xml";
  const QByteArray text = test::Sandbox::read(wwwDir() + catalogue);
  const qsizetype agent = text.indexOf("<NAME>agent</NAME>");
  ASSERT_GE(agent, 0);
  const qsizetype open = text.indexOf("<WIN32_EN_UNPACKED>", agent) + 19;
  const qsizetype close = text.indexOf("</WIN32_EN_UNPACKED>", open);
  ASSERT_GT(text.mid(open, close - open).toLongLong(), 300000);
  ASSERT_NO_FATAL_FAILURE(editServed(catalogue, text.mid(agent, close - agent),
                                     text.mid(agent, open - agent) + "1000"));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains("[page] report")) << describe(run);
  EXPECT_EQ(unpackFailures(), QStringList{targetDir() + "agent_win32_en.7z"}) << describe(run);
  EXPECT_TRUE(installLog().contains("more than its catalogue allows")) << installLog().toStdString();
  // Writing stopped at the bound: 1000 bytes, 1 % and 64 KiB.
  EXPECT_LE(BytesBelow(targetDir() + "modules/agent"), 1000 + 10 + 65536);
  EXPECT_TRUE(QFileInfo::exists(targetDir() + "modules/kernel/bin/win32/kernel.exe"));
  expectNotStarted();
}

TEST_F(HostileArchives, AnArchiveCarryingTheInstallersLogIsRefusedAndTheLogStaysTheInstallers) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  sandbox_.write("product/liora/database/logs/installlog.html", "<HTML>not the installer's log</HTML>");
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains("[page] report")) << describe(run);
  EXPECT_EQ(unpackFailures(), QStringList{targetDir() + "liora_win32_en.7z"}) << describe(run);
  const QString log = installLog();
  EXPECT_FALSE(log.contains("not the installer's log"));
  EXPECT_TRUE(log.contains("Starting Instalation...")) << log.toStdString();
  EXPECT_TRUE(log.contains("would replace the installer's own file")) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(targetDir() + "modules/agent/characters/liora/liora.chr"));
  expectNotStarted();
}

// The record is what a removal deletes by: an archive that carried one could
// name the user's own files in it.
TEST_F(HostileArchives, AnArchiveCarryingAnInstallationRecordIsRefusedAndTheRecordStaysTheInstallers) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  sandbox_.write("product/liora/database/install-record.txt",
                 "Solvane Setup installation record 1\nfile mine/letter.txt\n");
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_EQ(unpackFailures(), QStringList{targetDir() + "liora_win32_en.7z"}) << describe(run);
  const QByteArray record = test::Sandbox::read(targetDir() + "database/install-record.txt");
  EXPECT_TRUE(record.startsWith("Solvane Setup installation record 1\n"));
  EXPECT_FALSE(record.contains("mine/letter.txt")) << record.toStdString();
  EXPECT_TRUE(record.contains("file modules/kernel/")) << record.toStdString();
  EXPECT_TRUE(installLog().contains("would replace the installer's own file"));
  EXPECT_FALSE(QFileInfo::exists(targetDir() + "modules/agent/characters/liora/liora.chr"));
}

} // namespace
} // namespace solvane::e2e
