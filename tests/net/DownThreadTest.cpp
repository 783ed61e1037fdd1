// The download worker: its list handling, status lines, retry order and stop.
#include "RecordingHost.h"
#include "TestHttpServer.h"

#include "net/TDown.h"
#include "support/EnvOverride.h"
#include "support/FreePort.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"
#include "util/Sha256.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace solvane {
namespace {

using test::RecordingHost;
using test::Sandbox;
using test::ServedFile;
using test::TestHttpServer;
using Line = RecordingHost::Line;

TFile Entry(const QString& name, qint64 size = 0) { return TFile{name, QString(), size}; }

class DownThreadTest : public ::testing::Test {
protected:
  void SetUp() override { worker = newWorker(); }
  void TearDown() override { worker.reset(); }  // stops and waits

  std::unique_ptr<TDown> newWorker() {
    host.queues.clear();  // a fresh worker starts with empty lists, as in the installer
    auto w = std::make_unique<TDown>(host, host.queues);
    host.worker = w.get();
    w->URLInstall = server.url("/install/");
    w->TargetDir = sandbox.path();
    return w;
  }
  QString url(const QString& name) const { return server.url("/install/" + name); }
  void serve(const QString& name, ServedFile file) { server.serve("/install/" + name.toStdString(), std::move(file)); }

  // Runs the worker until it ends by itself; bounded.
  bool runToEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
    worker->start();
    const bool ended = test::waitFor([&] { return worker->isFinished(); }, limit);
    EXPECT_TRUE(ended) << "the worker did not end in time";
    return ended;
  }
  std::vector<QString> headRequests() const {
    std::vector<QString> names;
    for (const auto& r : server.requests("HEAD")) names.push_back(QString::fromStdString(r.path).mid(9));
    return names;
  }

  TestHttpServer server;
  Sandbox sandbox;
  RecordingHost host;
  std::unique_ptr<TDown> worker;
};

TEST_F(DownThreadTest, AnEmptyListEndsAtOnceAndStillSignalsTheEnd) {
  QObject receiver;
  int ended = 0;
  QObject::connect(worker.get(), &TDown::finished, &receiver, [&] { ++ended; });
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(test::waitFor([&] { return ended == 1; }));
  EXPECT_TRUE(worker->Stopped);
  EXPECT_TRUE(host.saves().empty());
  EXPECT_TRUE(host.lines().empty());
}

TEST_F(DownThreadTest, FetchesItsListInOrderAndHandsEveryArchiveToExtraction) {
  const QByteArray brain = TestHttpServer::pattern(5000, 1), readme = TestHttpServer::pattern(70000, 2),
                   data = TestHttpServer::pattern(3000, 3);
  serve("pack/brain.wmv.7z", {.bytes = brain});
  serve("readme.txt", {.bytes = readme});
  serve("DATA.7Z", {.bytes = data});
  worker->ToDownload = {Entry("pack/brain.wmv.7z", 5000), Entry("readme.txt", 70000), Entry("DATA.7Z", 3000)};
  const TFiles planned = worker->ToDownload;
  ASSERT_TRUE(runToEnd());

  const auto lists = host.current();
  EXPECT_EQ(lists.completed, planned);
  EXPECT_TRUE(lists.toDownload.isEmpty());
  EXPECT_TRUE(lists.failed.isEmpty());
  EXPECT_EQ(Sandbox::read(sandbox.file("pack/brain.wmv.7z")), brain);
  EXPECT_EQ(Sandbox::read(sandbox.file("readme.txt")), readme);
  EXPECT_EQ(Sandbox::read(sandbox.file("DATA.7Z")), data);
  EXPECT_EQ(host.extracted(), (std::vector<QString>{sandbox.file("pack/brain.wmv.7z"), sandbox.file("DATA.7Z")}));
  EXPECT_TRUE(host.extractedUnderLock());
  EXPECT_EQ(host.total(), 5000 + 70000 + 3000);
  EXPECT_EQ(host.saves().size(), 3u);
  EXPECT_GT(host.downProgress(), 0);
  EXPECT_EQ(worker->inProgress.load(), 0);

  const QString first = url("pack/brain.wmv.7z");
  const auto lines = host.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<Line>(lines.begin(), lines.begin() + 4),
            (std::vector<Line>{{"Checking file size: " + first, "Black"},
                               {"Starting download: " + first, "Black"},
                               {"Download already concluded: " + first, "Black"},
                               {"Download of " + sandbox.file("pack/brain.wmv.7z") + " concluded.", "Black"}}));
  EXPECT_EQ(lines.size(), 12u);
}

TEST_F(DownThreadTest, AFailedFileGoesToTheEndAndAfterTheLimitToTheFailedList) {
  serve("a.bin", {.bytes = "x", .status = 500});
  serve("b.bin", {.bytes = TestHttpServer::pattern(100)});
  serve("c.bin", {.bytes = TestHttpServer::pattern(200)});
  worker->Http->MVezesAutoReconectar = 2;
  worker->ToDownload = {Entry("a.bin"), Entry("b.bin"), Entry("c.bin")};
  ASSERT_TRUE(runToEnd());

  EXPECT_EQ(headRequests(), (std::vector<QString>{"a.bin", "b.bin", "c.bin", "a.bin"}));
  const auto lists = host.current();
  EXPECT_EQ(lists.completed, (TFiles{Entry("b.bin"), Entry("c.bin")}));
  EXPECT_EQ(lists.failed, TFiles{Entry("a.bin")});
  EXPECT_TRUE(lists.toDownload.isEmpty());
  const auto saves = host.saves();
  ASSERT_EQ(saves.size(), 4u);
  EXPECT_EQ(saves[0].toDownload, (TFiles{Entry("b.bin"), Entry("c.bin"), Entry("a.bin")}));
  EXPECT_EQ(saves[1].toDownload, (TFiles{Entry("c.bin"), Entry("a.bin")}));
  EXPECT_EQ(saves[2].completed, (TFiles{Entry("b.bin"), Entry("c.bin")}));
  EXPECT_TRUE(saves[2].failed.isEmpty());
  EXPECT_TRUE(saves[3].toDownload.isEmpty());
  EXPECT_EQ(saves[3].failed, TFiles{Entry("a.bin")});
  const auto lines = host.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       Line{"Maximum number of automatic connection done: " + url("a.bin"), "Black"}),
            1);
  EXPECT_FALSE(QFile::exists(sandbox.file("a.bin")));
}

TEST_F(DownThreadTest, StatusTextsBecomeLogLinesAndCaptions) {
  sandbox.write("blocked", "a file where a folder should be");
  const struct {
    const char* name;
    const char* file;
    ServedFile served;
    int timeout;
    Line line;
    std::vector<RecordingHost::Caption> captions;
  } rows[] = {
      // Two failed transfers each (the limit is 2), so two captions.
      {"missing file", "missing.bin", {}, 30, {"File " + url("missing.bin") + " not found", "Red"},
       {{0, "[INSTALL_NOTFOUND] " + url("missing.bin") + " %COUNT%"},
        {0, "[INSTALL_NOTFOUND] " + url("missing.bin") + " %COUNT%"}}},
      {"time-out", "slow.bin", {.bytes = "x", .stallHead = true}, 1, {"Internet Time Out - Too slow", "Red"},
       {{0, "[INSTALL_TIMEOUT] %FILENAME% %COUNT%"}, {0, "[INSTALL_TIMEOUT] %FILENAME% %COUNT%"}}},
      {"reconnection wait", "flaky.bin", {.bytes = TestHttpServer::pattern(100), .failTimes = 1}, 30,
       {"Waiting to reconnect -1: " + url("flaky.bin"), "Yellow"},
       {{0, "[INSTALL_WAITRECONNECT] %FILENAME% 1"}, {0, "[INSTALL_WAITRECONNECT] %FILENAME% 0"}}},
      {"exception", "blocked/f.bin", {.bytes = "x"}, 30,
       {"Status:Cannot create the folder of " + sandbox.file("blocked/f.bin") + " - " + url("blocked/f.bin"), "Black"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingHost fresh;
    host.worker = nullptr;
    worker.reset();
    if (row.served.stallHead || !row.served.bytes.isEmpty()) serve(row.file, row.served);
    worker = std::make_unique<TDown>(fresh, fresh.queues);
    fresh.worker = worker.get();
    worker->URLInstall = server.url("/install/");
    worker->TargetDir = sandbox.path();
    worker->Http->MTimeout = row.timeout;
    worker->Http->MTempoAutoReconectar = 5;
    worker->Http->MVezesAutoReconectar = 2;
    worker->ToDownload = {Entry(row.file)};
    worker->start();
    ASSERT_TRUE(test::waitFor([&] { return worker->isFinished(); }, std::chrono::seconds(60)));
    server.releaseStalls();
    EXPECT_TRUE(fresh.logged(row.line));
    EXPECT_EQ(fresh.captions(), row.captions);
    worker.reset();
  }
  worker = newWorker();
}

TEST_F(DownThreadTest, AWaitForAConnectionShowsAsAWaitToReconnect) {
  serve("a.bin", {.bytes = TestHttpServer::pattern(1000)});
  worker->ToDownload = {Entry("a.bin")};
  // No connection to the probe address: the worker waits for one, a second
  // at a time, without end.
  worker->Http->MProbeURL = QStringLiteral("http://127.0.0.1:1/");
  EXPECT_EQ(worker->ReconnectWait, -1);
  worker->start();
  ASSERT_TRUE(test::waitFor([&] { return worker->ReconnectWait == 1 && host.downProgress() > 0; },
                            std::chrono::seconds(20)));
  worker->Stop();
  ASSERT_TRUE(test::waitFor([&] { return worker->isFinished(); }, std::chrono::seconds(20)));
  EXPECT_EQ(worker->ReconnectWait, -1) << "a stopped transfer waits no more";
  EXPECT_EQ(host.current().toDownload.size(), 1);
}

TEST_F(DownThreadTest, StopDuringATransferKeepsTheEntryFirstAndItsPartFile) {
  // Part files are resumed only with a validator that ties them to the version.
  serve("big.bin", {.bytes = TestHttpServer::pattern(3000000), .etag = "\"v\"", .stallAfter = 100000});
  serve("next.bin", {.bytes = TestHttpServer::pattern(10)});
  worker->ToDownload = {Entry("big.bin"), Entry("next.bin")};
  const TFiles planned = worker->ToDownload;
  worker->start();
  ASSERT_TRUE(test::waitFor([&] { return worker->inProgress == 100000; }, std::chrono::seconds(20)));
  worker->Stop();
  ASSERT_TRUE(test::waitFor([&] { return worker->isFinished(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(worker->Stopped);
  EXPECT_EQ(host.current().toDownload, planned);
  EXPECT_TRUE(host.current().completed.isEmpty());
  EXPECT_TRUE(host.saves().empty());
  EXPECT_EQ(QFileInfo(TMHttpGetResume::PartFileName(sandbox.file("big.bin"), 0)).size(), 100000);
  EXPECT_EQ(host.lines().back(), (Line{"Download paused: " + url("big.bin"), "Black"}));

  // The next run resumes the part file.
  server.releaseStalls();
  serve("big.bin", {.bytes = TestHttpServer::pattern(3000000), .etag = "\"v\""});
  worker = newWorker();
  worker->ToDownload = planned;
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(host.logged({"Resuming download: " + url("big.bin"), "Black"}));
  EXPECT_EQ(Sandbox::read(sandbox.file("big.bin")), TestHttpServer::pattern(3000000));
  EXPECT_EQ(host.current().completed, planned);
}

TEST_F(DownThreadTest, SeveralConnectionsWhenTheWindowSwitchesThemOn) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  serve("big.bin", {.bytes = content});
  worker->ToDownload = {Entry("big.bin")};
  worker->Http->multDownload = true;
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(server.requests("GET").size(), 6u);
  EXPECT_EQ(Sandbox::read(sandbox.file("big.bin")), content);
}

TEST_F(DownThreadTest, TheUsersProxyIsUsedAndRecorded) {
  // The test server plays the proxy of a host that does not exist.
  test::EnvOverride proxy("http_proxy", server.url("").toLocal8Bit());
  test::EnvOverride bypass("no_proxy", "updates.example.invalid");
  const QByteArray content = TestHttpServer::pattern(5000);
  server.serve("http://download.example.invalid/install/f.bin", {.bytes = content});
  worker->URLInstall = QStringLiteral("http://download.example.invalid/install/");
  worker->ToDownload = {Entry("f.bin")};
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(Sandbox::read(sandbox.file("f.bin")), content);
  EXPECT_TRUE(worker->Proxy().ProxyEnable);
  EXPECT_EQ(worker->Proxy().ProxyServer, server.url(""));
  EXPECT_EQ(worker->Proxy().ProxyOverride, QStringLiteral("updates.example.invalid"));
}

// Mirrors are tried in order before the download server; each failure
// (no connection, a missing file, an error status, a digest that does not
// match) passes the file on to the next server, and a mirror that failed
// three files in a row is not asked again.
TEST_F(DownThreadTest, AFileThatFailsOnAMirrorComesFromTheNextAndAFailingMirrorIsSkipped) {
  TestHttpServer mirror;
  const QString dead = QStringLiteral("http://127.0.0.1:%1/install/").arg(test::FreeLoopbackPort());
  const QString broken = mirror.url("/install/");
  worker->MirrorURLs = {dead, broken};
  worker->RequireDigest = true;
  TFiles entries;
  std::vector<QByteArray> contents;
  for (int i = 0; i < 5; ++i) {
    const QString name = QStringLiteral("f%1.7z").arg(i);
    contents.push_back(TestHttpServer::pattern(2000 + i, i + 1));
    serve(name, {.bytes = contents.back()});
    entries.append(TFile{name, "", 2000 + i, BytesSHA256(contents.back())});
  }
  // f0 is good on the mirror; f1 missing, f2 an error, f3 other bytes; f4
  // is never asked of it.
  mirror.serve("/install/f0.7z", {.bytes = contents[0]});
  mirror.serve("/install/f2.7z", {.bytes = contents[2], .status = 503});
  mirror.serve("/install/f3.7z", {.bytes = TestHttpServer::pattern(2003, 99)});
  mirror.serve("/install/f4.7z", {.bytes = contents[4]});
  worker->ToDownload = entries;
  ASSERT_TRUE(runToEnd(std::chrono::seconds(120)));

  const auto lists = host.current();
  EXPECT_EQ(lists.completed, entries);
  EXPECT_TRUE(lists.failed.isEmpty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Sandbox::read(sandbox.file(entries[i].FileName)), contents[i]) << i;
  const auto lines = host.lines();
  const auto has = [&](const QString& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.Msg == text; });
  };
  const QString main = server.url("/install/");
  const QString from[] = {broken, main, main, main, main};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(has("File " + entries[i].FileName + " fetched from " + from[i]), 1) << i;
  EXPECT_EQ(has("File f1.7z failed on " + broken + "; trying " + main), 1);
  // A mirror's miss that the next server covers is a note in the normal
  // colour and leaves the caption alone; red is for what the run lacks.
  EXPECT_EQ(has("File " + broken + "f1.7z not found there; the next server is asked"), 1);
  for (const Line& line : lines) {
    EXPECT_FALSE(line.Msg.endsWith(" not found")) << line.Msg.toStdString();
    if (line.Msg.startsWith("File ") && !line.Msg.contains("signed digest")) {
      EXPECT_EQ(line.color, "Black") << line.Msg.toStdString();
    }
  }
  for (const auto& caption : host.captions()) EXPECT_FALSE(caption.caption.startsWith("[INSTALL_NOTFOUND]"));
  EXPECT_EQ(has("File f0.7z failed on " + dead + "; trying " + broken), 1);
  for (const QString& skipped : {dead, broken})
    EXPECT_EQ(has("Mirror " + skipped + " failed 3 times in a row; it is skipped for the rest of the run."), 1);
  EXPECT_EQ(has("File f3.7z failed on " + dead + "; trying " + broken), 0);  // skipped after f2
  for (const auto& request : mirror.requests()) EXPECT_NE(request.path, "/install/f4.7z");
}

} // namespace
} // namespace solvane

namespace solvane {
namespace {

// A signed channel: a fetched archive that does not match its digest is
// deleted before extraction sees it, fetched again after the others, and
// after the retry limit lands in Failed.
TEST_F(DownThreadTest, AnArchiveThatDoesNotMatchItsDigestIsDeletedRetriedAndGivenUp) {
  const QByteArray good = TestHttpServer::pattern(300);
  const QByteArray served = TestHttpServer::pattern(400);
  serve("good.7z", {.bytes = good});
  serve("bad.7z", {.bytes = served});
  serve("nodigest.7z", {.bytes = good});
  worker->Http->MVezesAutoReconectar = 2;
  worker->RequireDigest = true;
  const TFile bad{"bad.7z", "", 400, BytesSHA256(served + "tampered")};
  const TFile okay{"good.7z", "", 300, BytesSHA256(good).toUpper()};
  const TFile unsigned_{"nodigest.7z", "", 300};
  worker->ToDownload = {bad, okay, unsigned_};
  ASSERT_TRUE(runToEnd());

  const auto lists = host.current();
  EXPECT_EQ(lists.completed, TFiles{okay});
  EXPECT_EQ(lists.failed, (TFiles{bad, unsigned_}));
  EXPECT_EQ(host.extracted(), std::vector<QString>{sandbox.file("good.7z")});
  // The plan gives the size: each transfer is one ranged GET.
  const auto requests = server.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/install/bad.7z"; }), 2);
  EXPECT_FALSE(QFile::exists(sandbox.file("bad.7z")));
  EXPECT_FALSE(QFile::exists(sandbox.file("nodigest.7z")));
  const auto lines = host.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const Line& l) {
                            return l.color == "Red" && l.Msg.contains("bad.7z does not match its signed digest");
                          }),
            2);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const Line& l) { return l.color == "Red" && l.Msg.contains("nodigest.7z has no signed digest"); }));
}

// A run stopped after a file was joined but before it was recorded left the
// whole file on disk: it is taken as fetched, not fetched again, when its
// size (and its digest, where the entry has one) matches.
TEST_F(DownThreadTest, AFileAlreadyWholeOnDiskIsNotFetchedAgain) {
  const QByteArray bytes = TestHttpServer::pattern(3000, 7);
  struct Case {
    const char* name;
    QByteArray onDisk;
    qint64 size;
    QString sha256;
    bool fetched;
  } cases[] = {
      {"whole, no digest", bytes, 3000, {}, false},
      {"whole, digest matches", bytes, 3000, BytesSHA256(bytes), false},
      {"digest differs", bytes, 3000, BytesSHA256(bytes + "x"), true},
      {"shorter", bytes.left(2999), 3000, {}, true},
      {"size unknown", bytes, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name).replace(' ', '_').remove(',') + ".7z";
    serve(name, {.bytes = bytes});
    sandbox.write(name, c.onDisk);
    sandbox.write(name + ".A00", "left from before the join");
    sandbox.write(name + ".AVL", "record of the part files before the join");
    RecordingHost caseHost;
    TDown caseWorker(caseHost, caseHost.queues);
    caseHost.worker = &caseWorker;
    caseWorker.URLInstall = server.url("/install/");
    caseWorker.TargetDir = sandbox.path();
    const TFile entry{name, "", c.size, c.sha256};
    caseWorker.ToDownload = {entry};
    const size_t before = server.requests("GET").size();
    caseWorker.start();
    ASSERT_TRUE(test::waitFor([&] { return caseWorker.isFinished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(server.requests("GET").size() - before, c.fetched ? 1u : 0u);
    EXPECT_EQ(caseHost.current().completed, TFiles{entry});
    EXPECT_EQ(Sandbox::read(sandbox.file(name)), bytes);
    EXPECT_EQ(caseHost.extracted(), std::vector<QString>{sandbox.file(name)});
    EXPECT_EQ(caseHost.total(), 3000);
    EXPECT_FALSE(QFile::exists(sandbox.file(name + ".A00")));
    EXPECT_FALSE(QFile::exists(sandbox.file(name + ".AVL")));
    EXPECT_EQ(caseHost.saves().size(), 1u);
  }
}

// A repair of many small files: six go out at a time over six connections
// at most, one request each (the plan gives their sizes), and the log tells
// each file's story in order.
TEST_F(DownThreadTest, SmallFilesGoOutSixAtATimeOverAtMostSixConnectionsOneRequestEach) {
  constexpr int kFiles = 40;
  TFiles planned;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QStringLiteral("small/f%1.dll").arg(i);
    serve(name, {.bytes = TestHttpServer::pattern(2048, i + 1)});
    planned.append(Entry(name, 2048));
  }
  worker->FilesInFlight = TDown::kMaxFilesInFlight;
  worker->ToDownload = planned;
  ASSERT_TRUE(runToEnd());

  const auto lists = host.current();
  EXPECT_TRUE(lists.toDownload.isEmpty());
  ASSERT_EQ(lists.completed.size(), kFiles);
  for (const TFile& file : planned) EXPECT_TRUE(lists.completed.contains(file)) << file.FileName.toStdString();
  EXPECT_EQ(host.saves().size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kFiles));
  EXPECT_LE(server.connections(), static_cast<std::size_t>(TDown::kMaxFilesInFlight));
  const auto lines = host.lines();
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QStringLiteral("small/f%1.dll").arg(i);
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(Sandbox::read(sandbox.file(name)), TestHttpServer::pattern(2048, i + 1));
    std::vector<QString> story;
    for (const Line& line : lines)
      if (line.Msg.endsWith(name) || line.Msg.contains(name + QLatin1String(" concluded"))) story.push_back(line.Msg);
    EXPECT_EQ(story, (std::vector<QString>{"Checking file size: " + url(name), "Starting download: " + url(name),
                                           "Download already concluded: " + url(name),
                                           "Download of " + sandbox.file(name) + " concluded."}));
  }
}

// Without a signed digest a mirror's bytes must still be what the lists
// describe: an archive of another size than listed, or one that does not
// unpack, is the mirror's failure, and the next server serves the file. The
// server the taken bytes came from is recorded per file.
TEST_F(DownThreadTest, AnUnsignedMirrorsWrongSizeOrBrokenArchiveGoesToTheNextServer) {
  TestHttpServer mirror;
  const QString lying = mirror.url("/install/");
  worker->MirrorURLs = {lying};
  const QByteArray good = TestHttpServer::pattern(4000, 1);
  const QByteArray other = TestHttpServer::pattern(4000, 2);
  struct Case {
    const char* name;
    QByteArray onMirror;
    bool taken;  // the mirror's bytes are kept
  };
  const Case cases[] = {
      {"a.7z", good, true},
      {"unsized.dat", good.left(100), true},      // no size listed and no archive: nothing to hold against it
      {"cut.7z", good.left(2500), false},         // truncated
      {"longer.7z", good + "tail", false},
      {"tampered.7z", other, false},              // the same size, but does not unpack
  };
  TFiles entries;
  for (const Case& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    serve(name, {.bytes = good});
    mirror.serve("/install/" + std::string(c.name), {.bytes = c.onMirror});
    entries.append(TFile{name, "", name == u"unsized.dat" ? 0 : 4000, ""});
  }
  QStringList tested;
  host.archiveFault = [&](const QString& fileName, const QString& localFile) {
    tested << fileName;
    return Sandbox::read(localFile) == good ? QString() : QStringLiteral("CRC mismatch");
  };
  worker->ToDownload = entries;
  ASSERT_TRUE(runToEnd(std::chrono::seconds(120)));

  const auto lists = host.current();
  EXPECT_EQ(lists.completed, entries);
  const QString main = server.url("/install/");
  const auto sources = worker->Sources();
  const auto lines = host.lines();
  const auto has = [&](const QString& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.Msg.startsWith(text); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(Sandbox::read(sandbox.file(name)), c.taken ? c.onMirror : good);
    EXPECT_EQ(sources.value(name), c.taken ? lying : main);
    EXPECT_EQ(has("File " + name + " from " + lying + name + " is "), c.taken ? 0 : 1);
    EXPECT_EQ(has("File " + name + " fetched from " + (c.taken ? lying : main)), 1);
  }
  // Only archives whose size held are read through; the download server's
  // bytes go to extraction as they are.
  EXPECT_EQ(tested, (QStringList{"a.7z", "tampered.7z"}));
  EXPECT_EQ(worker->LastError(lying + "cut.7z"), "2500 bytes, not the 4000 its list names");
  EXPECT_EQ(worker->LastError(lying + "tampered.7z"), "CRC mismatch");
  // The discarded bytes are taken back: the count is what was kept.
  EXPECT_EQ(host.total(), 4 * 4000 + 100);
}

} // namespace
} // namespace solvane
