// Results for scripts: progress as JSON lines on standard output and the
// run's outcome as a JSON file, for a whole installation and for one that
// ends on the report page.
#include "e2e/InstallerFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace solvane::e2e {
namespace {

class ScriptResults : public InstallerFixture {
protected:
  QString reportFile() const { return root() + "outcome.json"; }

  void SetUp() override {
    InstallerFixture::SetUp();
    extraInstallerArguments_ << "--progress=json" << "--report-json" << reportFile();
  }

  // The JSON objects among the output's lines; any line of the installer's
  // own that is not one fails the test.
  static QList<QJsonObject> jsonLines(const RunResult& run) {
    QList<QJsonObject> objects;
    for (const QString& line : run.output.split(u'\n', Qt::SkipEmptyParts)) {
      EXPECT_FALSE(line.startsWith(u'[')) << "a text line in JSON mode: " << line.toStdString();
      if (!line.startsWith(u'{')) continue;
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
      EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << line.toStdString();
      objects << document.object();
    }
    return objects;
  }

  static QStringList pages(const QList<QJsonObject>& objects) {
    QStringList names;
    for (const QJsonObject& o : objects)
      if (o["event"] == "page") names << o["page"].toString();
    return names;
  }

  QJsonObject outcome() const {
    const QJsonDocument document = QJsonDocument::fromJson(test::Sandbox::read(reportFile()));
    EXPECT_TRUE(document.isObject()) << "no outcome in " << reportFile().toStdString();
    return document.object();
  }
};

TEST_F(ScriptResults, AWholeInstallationReportsEveryPageTheBytesAndTheModules) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  ASSERT_EQ(run.exitCode, 0) << describe(run);

  const QList<QJsonObject> lines = jsonLines(run);
  EXPECT_EQ(pages(lines), QStringList({"loading", "progress"})) << describe(run);
  QList<QJsonObject> progress;
  for (const QJsonObject& o : lines)
    if (o["event"] == "progress") progress << o;
  ASSERT_FALSE(progress.isEmpty()) << describe(run);
  for (const QJsonObject& o : progress) {
    EXPECT_GE(o["rate"].toInteger(-1), 0);
    EXPECT_GE(o["bytes"].toInteger(-1), 0);
    EXPECT_TRUE(o["percent"].toInt(-1) >= 0 && o["percent"].toInt(-1) <= 100) << o["percent"].toInt(-1);
  }
  // The run ends with the bar full.
  EXPECT_GT(progress.last()["total"].toInteger(), 0);
  EXPECT_EQ(progress.last()["bytes"].toInteger(), progress.last()["total"].toInteger());
  EXPECT_EQ(progress.last()["percent"].toInt(), 100);

  const QJsonObject o = outcome();
  EXPECT_EQ(o["exit_code"].toInt(-1), 0);
  EXPECT_TRUE(o["finished"].toBool());
  EXPECT_EQ(o["page"], "progress");
  EXPECT_EQ(o["kind"], "install");
  EXPECT_EQ(o["target"], targetDir());
  QStringList installed;
  for (const QJsonValue& v : o["installed"].toArray()) installed << v.toString();
  installed.sort();
  EXPECT_EQ(installed, QStringList({"agent", "kernel", "liora", "sdk"}));
  EXPECT_TRUE(o["failed"].toArray().isEmpty());
  // Fetched: the five archives whole. Planned: the module archives the
  // catalogue gives sizes for (the animation's size is learnt when it comes).
  const QJsonObject bytes = o["bytes"].toObject();
  qint64 served = 0;
  for (const QString& path : FetchedArchives(server_.accessLog())) served += QFileInfo(wwwDir() + path.mid(1)).size();
  const qint64 animation = QFileInfo(wwwDir() + "release/install/brain.wmv.7z").size();
  EXPECT_GT(animation, 0);
  EXPECT_EQ(bytes["fetched"].toInteger(), served);
  EXPECT_EQ(bytes["planned"].toInteger(), served - animation);
  EXPECT_EQ(o["files_fetched"].toInt(), 5);
  const QJsonObject seconds = o["seconds"].toObject();
  EXPECT_GT(seconds["total"].toDouble(), 0);
  EXPECT_TRUE(seconds["pages"].toObject().contains("progress"));
  EXPECT_TRUE(QFile::exists(o["log"].toString())) << o["log"].toString().toStdString();
}

TEST_F(ScriptResults, AnArchiveMissingOnTheServerIsNamedWithItsAddress) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_TRUE(QFile::remove(wwwDir() + "release/install/sdk_win32_en.7z"));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  const QList<QJsonObject> lines = jsonLines(run);
  EXPECT_EQ(pages(lines).value(pages(lines).size() - 1), "report") << describe(run);
  bool reportEvent = false;
  for (const QJsonObject& line : lines)
    reportEvent |= line["event"] == "report" && QFile::exists(line["file"].toString());
  EXPECT_TRUE(reportEvent) << describe(run);

  const QJsonObject o = outcome();
  EXPECT_EQ(o["exit_code"].toInt(-1), 2);
  EXPECT_FALSE(o["finished"].toBool());
  EXPECT_EQ(o["page"], "report");
  EXPECT_TRUE(o["installed"].toArray().isEmpty());
  const QJsonArray failed = o["failed"].toArray();
  ASSERT_EQ(failed.size(), 1) << QJsonDocument(o).toJson().toStdString();
  EXPECT_EQ(failed[0]["address"], server_.baseUrl() + "/release/install/sdk_win32_en.7z");
  EXPECT_EQ(failed[0]["file"], targetDir() + "sdk_win32_en.7z");
  EXPECT_EQ(failed[0]["reason"], "download");
  // nginx answers 404, which the downloader reports with the header-not-found status.
  EXPECT_TRUE(failed[0]["status"].toString().contains("ERROR_HTTP_HEADER_NOT_FOUND"))
      << failed[0]["status"].toString().toStdString();
  EXPECT_TRUE(QFile::exists(o["report"].toString()));
}

} // namespace
} // namespace solvane::e2e
