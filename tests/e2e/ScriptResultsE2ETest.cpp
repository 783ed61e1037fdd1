// Results for scripts: progress as JSON lines on standard output and the
// run's outcome as a JSON file, for a whole installation and for one that
// ends on the report page.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace solvane::e2e {
namespace {

// Runs the real installer against a local server and checks that three accounts of the run agree:
// the JSON lines on its output, the outcome file, and the server's access log. SetUp adds the
// reporting options to the argument list shared by the runs of a test, so a test that appends to
// that list changes its later runs too. Tests prepare in a fixed order, making the product,
// publishing it and serving it, then run the installer and pass its output through jsonLines to
// the filters and expectEnding. The outcome file has one path for the whole test, so outcome()
// must be read before the next run replaces it.
class ScriptResults : public InstallerFixture {
protected:
  QString reportFile() const { return root() + "outcome.json"; }

  void SetUp() override {
    InstallerFixture::SetUp();
    // The base SetUp runs first, so that root(), and with it the path in reportFile(), is ready
    // when the arguments are built.
    extraInstallerArguments_ << "--progress=json" << "--report-json" << reportFile();
  }

  // The JSON objects among the output's lines; any line of the installer's
  // own that is not one fails the test.
  static QList<QJsonObject> jsonLines(const RunResult& run) {
    // EXPECT is used here because the ASSERT macros need a function that returns void. A line that
    // fails to parse is still added, as an empty object, so the caller's later checks run on.
    QList<QJsonObject> objects;
    for (const QString& line : run.output.split(u'\n', Qt::SkipEmptyParts)) {
      EXPECT_FALSE(line.startsWith(u'[')) << "a text line in JSON mode: " << line.toStdString();
      // Lines that start with neither bracket are skipped without a failure, so stray output from
      // libraries does not break a test.
      if (!line.startsWith(u'{')) continue;
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
      EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << line.toStdString();
      objects << document.object();
    }
    return objects;
  }

  // Pages come in the order they were printed and repeats are kept, so comparing the whole list
  // also proves that no other page was shown.
  static QStringList pages(const QList<QJsonObject>& objects) {
    QStringList names;
    for (const QJsonObject& o : objects)
      if (o["event"] == "page") names << o["page"].toString();
    return names;
  }

  QJsonObject outcome() const {
    // A file that does not parse gives an empty object. Callers therefore read numbers with a
    // default of -1 where 0 is a valid result, so that a missing key cannot pass for it.
    const QJsonDocument document = QJsonDocument::fromJson(test::Sandbox::read(reportFile()));
    EXPECT_TRUE(document.isObject()) << "no outcome in " << reportFile().toStdString();
    return document.object();
  }

  // An empty list means no such event was printed, which some tests require.
  static QList<QJsonObject> events(const QList<QJsonObject>& objects, const char* name) {
    QList<QJsonObject> found;
    for (const QJsonObject& o : objects)
      if (o["event"] == QLatin1String(name)) found << o;
    return found;
  }

  // An entry that is not a string becomes an empty string instead of being dropped, so it still
  // shows up when the lists are compared.
  static QStringList texts(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& v : array) list << v.toString();
    return list;
  }

  // The run's last object is the one line that says what its exit code says.
  static void expectEnding(const QList<QJsonObject>& lines, int exitCode, const QString& text) {
    // last() must not be called on an empty list. This ASSERT leaves only the helper, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last()["event"], "end");
    EXPECT_EQ(lines.last()["exit_code"].toInt(-1), exitCode);
    EXPECT_TRUE(lines.last()["text"].toString().contains(text)) << lines.last()["text"].toString().toStdString();
  }

  // Bytes of the archives the requests fetched whole, as they lie on the server.
  qint64 servedBytes(const std::vector<AccessLogEntry>& requests) const {
    qint64 bytes = 0;
    // Logged paths start with a slash and wwwDir() already ends in one, so mid(1) drops the first
    // character: "/release/install/a.7z" becomes "release/install/a.7z". A file that is not on
    // disk counts as 0 bytes.
    for (const QString& path : FetchedArchives(requests)) bytes += QFileInfo(wwwDir() + path.mid(1)).size();
    return bytes;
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
  // The exact list matters: a run that succeeds must not pass through the report page or any
  // other.
  EXPECT_EQ(pages(lines), QStringList({"loading", "progress"})) << describe(run);
  QList<QJsonObject> progress;
  for (const QJsonObject& o : lines)
    if (o["event"] == "progress") progress << o;
  ASSERT_FALSE(progress.isEmpty()) << describe(run);
  for (const QJsonObject& o : progress) {
    // The default of -1 makes an event without the field fail, where a plain toInteger() would
    // give 0 and pass.
    EXPECT_GE(o["rate"].toInteger(-1), 0);
    EXPECT_GE(o["bytes"].toInteger(-1), 0);
    EXPECT_TRUE(o["percent"].toInt(-1) >= 0 && o["percent"].toInt(-1) <= 100) << o["percent"].toInt(-1);
  }
  // The run ends with the bar full.
  EXPECT_GT(progress.last()["total"].toInteger(), 0);
  // The check above that the total is positive keeps this from passing as 0 == 0.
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
  // Sorted because the order in which modules are installed is not part of what is checked.
  installed.sort();
  EXPECT_EQ(installed, QStringList({"agent", "kernel", "liora", "sdk"}));
  EXPECT_TRUE(o["failed"].toArray().isEmpty());
  // Fetched: the five archives whole. Planned: the module archives the
  // catalogue gives sizes for, and the animation's once it came.
  const QJsonObject bytes = o["bytes"].toObject();
  qint64 served = 0;
  // The whole access log can be used, since this run is the only one the server has seen.
  for (const QString& path : FetchedArchives(server_.accessLog())) served += QFileInfo(wwwDir() + path.mid(1)).size();
  EXPECT_TRUE(FetchedArchives(server_.accessLog()).contains("/release/install/brain.wmv.7z"));
  EXPECT_EQ(bytes["fetched"].toInteger(), served);
  EXPECT_EQ(bytes["planned"].toInteger(), served);
  EXPECT_EQ(o["files_fetched"].toInt(), 5);
  const QJsonObject seconds = o["seconds"].toObject();
  EXPECT_GT(seconds["total"].toDouble(), 0);
  EXPECT_TRUE(seconds["pages"].toObject().contains("progress"));
  // A missing key gives an empty path, which does not exist, so this also checks that the log is
  // named.
  EXPECT_TRUE(QFile::exists(o["log"].toString())) << o["log"].toString().toStdString();
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 0, "installed"));
}

TEST_F(ScriptResults, AnArchiveMissingOnTheServerIsNamedWithItsAddress) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  // Removed after publishing and before serving, so the release still names the archive but the
  // server cannot deliver it.
  ASSERT_TRUE(QFile::remove(wwwDir() + "release/install/sdk_win32_en.7z"));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  const QList<QJsonObject> lines = jsonLines(run);
  // value() gives an empty string when the index is out of range, so a run that printed no page
  // has index -1 and fails here instead of crashing.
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
  // Exactly one failure, and an ASSERT because the lines below index the first entry. The printed
  // outcome shows which other files failed.
  ASSERT_EQ(failed.size(), 1) << QJsonDocument(o).toJson().toStdString();
  EXPECT_EQ(failed[0]["address"], server_.baseUrl() + "/release/install/sdk_win32_en.7z");
  EXPECT_EQ(failed[0]["file"], targetDir() + "sdk_win32_en.7z");
  EXPECT_EQ(failed[0]["reason"], "download");
  // nginx answers 404, which the downloader reports with the header-not-found status.
  EXPECT_TRUE(failed[0]["status"].toString().contains("ERROR_HTTP_HEADER_NOT_FOUND"))
      << failed[0]["status"].toString().toStdString();
  EXPECT_TRUE(QFile::exists(o["report"].toString()));
  // The other archives came whole before the run ended on the report page:
  // the pass's bytes are reported, not the installation check's.
  EXPECT_GT(o["bytes"].toObject()["fetched"].toInteger(), 0);
  EXPECT_EQ(o["bytes"].toObject()["fetched"].toInteger(), servedBytes(server_.accessLog()));
  EXPECT_GT(o["bytes"].toObject()["planned"].toInteger(), 0);
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 2, "report page"));
}

TEST_F(ScriptResults, ARepairCountsWhatItFetchedAndOneWithNothingToDoEndsFull) {
  ASSERT_NO_FATAL_FAILURE(installSampleProduct());

  // The two files belong to different modules, so the repair has to fetch two archives, as the
  // count below confirms.
  const QStringList deleted{"sdk/readme.txt", "modules/kernel/data/knowledge.bin"};
  for (const QString& path : deleted) ASSERT_TRUE(QFile::remove(targetDir() + path)) << path.toStdString();
  // The log already holds the requests of the first installation. Its size marks where the
  // repair's own begin.
  const size_t before = server_.accessLog().size();
  const RunResult repair = runInstaller("EN");
  ASSERT_TRUE(repair.finished) << describe(repair);
  ASSERT_EQ(repair.exitCode, 0) << describe(repair);
  const std::vector<AccessLogEntry> requests = requestsSince(before);
  ASSERT_EQ(FetchedArchives(requests).size(), 2) << describe(repair);

  QJsonObject o = outcome();
  EXPECT_EQ(o["kind"], "repair");
  EXPECT_EQ(o["files_fetched"].toInt(), 2);
  EXPECT_EQ(o["bytes"].toObject()["fetched"].toInteger(), servedBytes(requests));
  // A repair's plan holds every listed file of the selected modules, fetched or not.
  const qint64 planned = o["bytes"].toObject()["planned"].toInteger();
  EXPECT_GT(planned, servedBytes(requests));
  EXPECT_TRUE(o["failed"].toArray().isEmpty());
  QList<QJsonObject> lines = jsonLines(repair);
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 0, "installed"));

  // Nothing to fetch: every planned file is in place, so the bar is full
  // from the end of the (empty) downloads on.
  const RunResult idle = runInstaller("EN");
  ASSERT_TRUE(idle.finished && idle.exitCode == 0) << describe(idle);
  o = outcome();
  EXPECT_EQ(o["kind"], "repair");
  EXPECT_EQ(o["files_fetched"].toInt(), 0);
  // The plan is the same as in the run before: it depends on the selected modules and not on what
  // is missing.
  EXPECT_EQ(o["bytes"].toObject()["planned"].toInteger(), planned);
  EXPECT_EQ(o["bytes"].toObject()["fetched"].toInteger(), 0);
  lines = jsonLines(idle);
  const QList<QJsonObject> progress = events(lines, "progress");
  ASSERT_FALSE(progress.isEmpty()) << describe(idle);
  for (const QJsonObject& p : progress) EXPECT_EQ(p["percent"].toInt(), 100) << describe(idle);
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 0, "installed"));
}

TEST_F(ScriptResults, ARemovalReportsItsOwnKindInTheUsersLanguage) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  // The installation comes before "--remove" is added, because the argument list is used by both
  // runs.
  ASSERT_EQ(runInstaller("PT").exitCode, 0);
  const size_t before = server_.accessLog().size();

  extraInstallerArguments_ << "--remove";
  const RunResult run = runInstaller("PT");
  ASSERT_TRUE(run.finished) << describe(run);
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(server_.accessLog().size(), before) << "a removal asks no server anything";

  const QJsonObject o = outcome();
  EXPECT_EQ(o["kind"], "removal");
  // The key has to be there with an empty string; a missing key gives an undefined value, which
  // does not equal one.
  EXPECT_EQ(o["mode"], "");
  EXPECT_EQ(o["server"], "");
  EXPECT_EQ(o["channel"], "");
  EXPECT_TRUE(o["finished"].toBool());
  EXPECT_EQ(o["target"], targetDir());
  EXPECT_EQ(o["language"], "PT");
  EXPECT_EQ(texts(o["messages"].toArray()), QStringList{"O Solvane foi removido."});

  // Every caption the user reads is Portuguese; the log's English lines are not shown.
  const QList<QJsonObject> lines = jsonLines(run);
  const QList<QJsonObject> progress = events(lines, "progress");
  ASSERT_FALSE(progress.isEmpty()) << describe(run);
  for (const QJsonObject& p : progress)
    EXPECT_TRUE(p["caption"] == "Iniciando..." || p["caption"].toString().startsWith("Removendo: "))
        << p["caption"].toString().toStdString();
  EXPECT_EQ(progress.last()["caption"], "Removendo: item do menu") << describe(run);
  EXPECT_TRUE(events(lines, "status").isEmpty()) << describe(run);
  EXPECT_FALSE(run.output.contains("Moved to the trash")) << describe(run);
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 0, "O Solvane foi removido"));
}

TEST_F(ScriptResults, RunsThatStopBeforeTheSetupPageReportTheGivenTargetTheirPageAndTheirError) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  // A second nginx that answers every request with 407. It has a directory of its own so that its
  // files do not mix with the main server's.
  NginxServer proxy;
  ASSERT_TRUE(proxy.start(wwwDir(), root() + "proxy", "location / { return 407; }")) << proxy.error().toStdString();
  struct Case {
    const char* name;
    QStringList arguments;
    QString proxy;  // http_proxy, with no_proxy cleared
    int exitCode;
    const char* page;
    QString says;  // in the message and in messages
  } cases[] = {
      {"a mistyped channel", {"relaese"}, {}, 1, "setup",
       "Could not check the installer version at " + server_.baseUrl() + "/relaese/install//installversion.xml"},
      {"a server that answers an error", {"--server=" + server_.baseUrl() + "/wrong"}, {}, 1, "unreachable",
       "The download server gave no usable answer at " + server_.baseUrl() + "/wrong/maintenance.xml"},
      {"a proxy that wants credentials", {}, proxy.baseUrl(), 1, "unreachable",
       "The proxy " + proxy.baseUrl() + " gave no usable answer for " + server_.baseUrl() + "/maintenance.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one outcome path. Without this, a run that wrote nothing would be judged by
    // the file of the case before it.
    QFile::remove(reportFile());
    QProcessEnvironment env = installerEnvironment();
    if (!c.proxy.isEmpty()) {
      env.insert("http_proxy", c.proxy);
      // A no_proxy entry that covers the test server would let the installer go round the proxy,
      // and the case would test nothing.
      env.remove("no_proxy");
    }
    // The arguments and environment are built for this run only; adding them to the shared list
    // would carry them into the next case.
    const RunResult run =
        RunProgram(SetupProgram(), installerArguments("EN") + c.arguments, env, kRunTimeout, root());
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    const QList<QJsonObject> lines = jsonLines(run);
    EXPECT_EQ(pages(lines).value(pages(lines).size() - 1), QLatin1String(c.page)) << describe(run);
    const QList<QJsonObject> messages = events(lines, "message");
    // One message and no more, since the outcome's list is compared with this single text below.
    ASSERT_EQ(messages.size(), 1) << describe(run);
    EXPECT_TRUE(messages[0]["text"].toString().startsWith(c.says)) << describe(run);
    ASSERT_NO_FATAL_FAILURE(expectEnding(lines, c.exitCode, "error"));

    const QJsonObject o = outcome();
    EXPECT_EQ(o["page"], QLatin1String(c.page));
    EXPECT_EQ(o["exit_code"].toInt(-1), c.exitCode);
    EXPECT_EQ(o["target"], targetDir());
    // No log was written: the run stopped before the setup page started it.
    EXPECT_EQ(o["log"], "");
    EXPECT_EQ(texts(o["messages"].toArray()), QStringList{messages[0]["text"].toString()});
    EXPECT_FALSE(QDir(targetDir()).exists());
  }
  // Shows that the last case failed because of the proxy's answer and did not go to the server
  // directly.
  EXPECT_FALSE(proxy.accessLog().empty()) << "the proxy was asked";
}

TEST_F(ScriptResults, FilesAServerThatWentAwayLeftSayWhy) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  // Slow enough that no archive is whole when the server goes.
  ASSERT_NO_FATAL_FAILURE(serve({}, "location ~ \\.7z$ { limit_rate 12k; }"));
  // The wait is in seconds and comes back in the status text checked below: 3 gives "within 3
  // seconds".
  extraInstallerArguments_ << "--reconnect-wait=3";
  // The server is stopped once an archive has begun to arrive, so the run is in the middle of its
  // downloads and not still at the start.
  const RunResult run = runStoppingServerWhen(server_, [&] { return archiveArriving(); });
  ASSERT_TRUE(run.finished) << describe(run);
  ASSERT_EQ(run.exitCode, 2) << describe(run);

  const QJsonObject o = outcome();
  EXPECT_EQ(o["page"], "report");
  const QJsonArray failed = o["failed"].toArray();
  ASSERT_FALSE(failed.isEmpty()) << QJsonDocument(o).toJson().toStdString();
  bool saysTheWait = false;
  for (const QJsonValue& f : failed) {
    EXPECT_EQ(f["reason"], "download");
    EXPECT_FALSE(f["status"].toString().isEmpty()) << QJsonDocument(o).toJson().toStdString();
    // Every failed file must give a status, but one that names the wait is enough, as the others
    // may have stopped for a different reason.
    saysTheWait |= f["status"].toString().contains("did not answer again within 3 seconds");
  }
  EXPECT_TRUE(saysTheWait) << QJsonDocument(o).toJson().toStdString();
  EXPECT_GT(o["bytes"].toObject()["planned"].toInteger(), 0);
  ASSERT_NO_FATAL_FAILURE(expectEnding(jsonLines(run), 2, "report page"));
}

TEST_F(ScriptResults, AMaintenanceEndingPrintsTheNoticeAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  // The ampersand has a special meaning in XML, so it checks that the reason comes through to the
  // user unchanged.
  ASSERT_NO_FATAL_FAILURE(publish({"--maintenance", "blocked", "--reason", "Moving to a new data centre & back"}));
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult run = runInstaller("ES");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 3) << describe(run);
  const QList<QJsonObject> lines = jsonLines(run);
  EXPECT_EQ(pages(lines).value(pages(lines).size() - 1), "maintenance") << describe(run);
  // contains() on the list compares whole entries, so the notice, the Spanish lead-in and the
  // reason must stand together in one status line.
  QStringList statuses;
  for (const QJsonObject& o : events(lines, "status")) statuses << o["text"].toString();
  // The notice (Spanish keeps it English) and what the server says, as it says it.
  EXPECT_TRUE(statuses.contains("Server is down for maintenance. Please try again later. El servidor dice: Moving to "
                                "a new data centre & back"))
      << describe(run);
  ASSERT_NO_FATAL_FAILURE(expectEnding(lines, 3, "mantenimiento"));
  EXPECT_EQ(outcome()["page"], "maintenance");
}

} // namespace
} // namespace solvane::e2e
