// The segmented resumable download against the in-process server.
#include "DownloadFixture.h"

#include "net/PartFile.h"
#include "net/PartRecord.h"
#include "net/WinInetError.h"
#include "util/AppError.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace solvane {
namespace {

using test::DownloadFixture;
using test::ServedFile;
using test::TestHttpServer;

const QString kNotFound = WinInetStatusText(ERROR_HTTP_HEADER_NOT_FOUND);
const QString kBadAnswer = WinInetStatusText(ERROR_HTTP_INVALID_SERVER_RESPONSE);
const QString kTimeout = WinInetStatusText(ERROR_INTERNET_TIMEOUT);

TEST(Segmentation, PartCountFollowsTheSizeTable) {
  const struct {
    qint64 size;
    int parts;
  } rows[] = {{-1, 1},       {0, 1},        {63999, 1},     {64000, 5},      {1023999, 5},
              {1024000, 3},  {1535999, 3},  {1536000, 4},   {2047999, 4},    {2048000, 5},
              {2559999, 5},  {2560000, 6},  {3000000, 6},   {5000000000, 6}, {qint64(1) << 40, 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(TMHttpGetResume::PartCount(row.size), row.parts);
  }
}

class MHttpGetResumeTest : public DownloadFixture {};

TEST_F(MHttpGetResumeTest, NormalTransferReportsInOrderOnTheCallingThreadAndSplitsAsTabled) {
  const struct {
    qint64 size;
    std::vector<qint64> offsets;
  } rows[] = {
      {63999, {0}},
      {64000, {0, 12800, 25600, 38400, 51200}},
      {1024000, {0, 341333, 682666}},
      {3000000, {0, 500000, 1000000, 1500000, 2000000, 2500000}},
  };
  int seed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const QByteArray content = TestHttpServer::pattern(row.size, ++seed);
    const std::string path = "/f" + std::to_string(seed) + ".bin";
    server.serve(path, {.bytes = content, .etag = "\"e" + std::to_string(seed) + "\""});
    events.clear();
    // No scheme: "http://" is put in front.
    http.MURL = server.url(QString::fromStdString(path)).mid(7);
    const std::size_t before = server.requests("GET").size();
    ASSERT_TRUE(transfer());

    EXPECT_EQ(http.MURL, server.url(QString::fromStdString(path)));
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "01"}));
    EXPECT_EQ(events.concluded(), 1);
    EXPECT_TRUE(http.Concluded());
    EXPECT_EQ(events.lastProgress(), row.size);
    EXPECT_EQ(events.lastTotal(), row.size);
    EXPECT_FALSE(events.progressWentBack());
    EXPECT_EQ(events.threads(), std::set<std::thread::id>{runnerId()});
    EXPECT_EQ(test::Sandbox::read(target()), content);
    EXPECT_TRUE(noPartFilesLeft());
    EXPECT_FALSE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
    EXPECT_FALSE(http.MBaixando());
    EXPECT_EQ(http.MPorta, server.port());

    std::vector<qint64> offsets = requestedOffsets();
    offsets.erase(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(before));
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, row.offsets);
  }
}

TEST_F(MHttpGetResumeTest, ResumesEveryPartFromItsFileAndSkipsCompleteParts) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  server.serve("/f.bin", {.bytes = content, .etag = "\"v\""});
  writePart(2, content.mid(1000000, 120000));
  writePart(4, content.mid(2000000, 500000));  // already whole
  writeRecord(3000000, 6, QStringLiteral("\"v\""));
  http.MURL = server.url("/f.bin");
  ASSERT_TRUE(transfer());

  ASSERT_GE(events.statuses().size(), 2u);
  EXPECT_EQ(events.statuses()[1], QStringLiteral("07"));
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  std::vector<qint64> offsets = requestedOffsets();
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<qint64>{0, 500000, 1120000, 1500000, 2500000}));
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
}

// A stopped transfer keeps its part files and a record naming the file's
// version, which the next run resumes by. The version comes from the size
// probe, or, when the plan gives the size, from the parts' first answers:
// then no probe is sent at all.
TEST_F(MHttpGetResumeTest, StopKeepsThePartFilesAndTheNextRunContinuesThem) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  for (const qint64 planSize : {qint64(0), content.size()}) {
    SCOPED_TRACE(planSize);
    server.serve("/f.bin", {.bytes = content, .etag = "\"same\"", .stallAfter = 100000});
    http.MURL = server.url("/f.bin");
    http.MExpectedSize = planSize;
    events.clear();
    const std::size_t headsBefore = server.requests("HEAD").size();
    startTransfer();
    ASSERT_TRUE(test::waitFor([&] { return server.stalled() == 6; }, std::chrono::seconds(20)));
    ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == 600000; }, std::chrono::seconds(20)));
    http.Stop();
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "04"}));
    EXPECT_EQ(server.requests("HEAD").size() - headsBefore, planSize > 0 ? 0u : 1u);
    EXPECT_EQ(events.concluded(), 0);
    EXPECT_FALSE(http.Concluded());
    EXPECT_FALSE(QFile::exists(target()));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(test::Sandbox::read(part(i)), content.mid(i * 500000, 100000));
    }
    EXPECT_TRUE(ReadPartRecord(TMHttpGetResume::ValidatorFileName(target()), content.size(), "\"same\"", 64));

    server.releaseStalls();
    server.serve("/f.bin", {.bytes = content, .etag = "\"same\""});
    events.clear();
    const std::size_t before = server.requests("GET").size();
    const qint64 servedBefore = server.bytesServed();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "07", "01"}));
    const auto second = server.requests("GET");
    ASSERT_EQ(second.size(), before + 6);
    std::set<std::string> ranges;
    for (std::size_t i = before; i < second.size(); ++i) {
      ranges.insert(second[i].range);
      EXPECT_EQ(second[i].ifRange, "\"same\"");
    }
    EXPECT_EQ(ranges, (std::set<std::string>{"bytes=100000-499999", "bytes=600000-999999", "bytes=1100000-1499999",
                                             "bytes=1600000-1999999", "bytes=2100000-2499999",
                                             "bytes=2600000-2999999"}));
    EXPECT_EQ(server.bytesServed() - servedBefore, content.size() - 600000);
    EXPECT_EQ(test::Sandbox::read(target()), content);
    QFile::remove(target());
  }
}

TEST_F(MHttpGetResumeTest, CompleteRangesAreCopiedAheadAndAStopLeavesOnlyThePartFiles) {
  const QByteArray content = TestHttpServer::pattern(3000000, 12);
  // Five ranges arrive whole; the sixth GET, and any after it, stalls.
  server.serve("/f.bin", {.bytes = content, .etag = "\"j\"", .stallAfter = 100000, .fromGet = 6});
  http.MStallMs = 600000;
  http.MURL = server.url("/f.bin");
  startTransfer();
  const QString join = JoinFile::NameFor(target());
  ASSERT_TRUE(test::waitFor([&] { return server.stalled() >= 1 && QFile::exists(join); }, std::chrono::seconds(20)));
  ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() >= 2600000; }, std::chrono::seconds(20)));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("04"));
  EXPECT_FALSE(QFile::exists(join));
  EXPECT_FALSE(QFile::exists(target()));
  // The part files hold what was fetched, each from the start of its range.
  qint64 held = 0;
  for (int i = 0; i < TMHttpGetResume::kMaxPartFiles; ++i) {
    SCOPED_TRACE(i);
    const QByteArray bytes = test::Sandbox::read(part(i));
    if (i < 6) {
      EXPECT_EQ(bytes, content.mid(i * 500000, bytes.size()));
    }
    held += bytes.size();
  }
  EXPECT_EQ(held, http.MBytesRecebidos());

  server.releaseStalls();
  server.serve("/f.bin", {.bytes = content, .etag = "\"j\""});
  events.clear();
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(MHttpGetResumeTest, PartFilesAreResumedWithTheRangesTheyWereCutFor) {
  // Six parts stopped half-way, then resumed while one connection per file is
  // asked for: the six ranges go on from their part files, nothing is fetched
  // twice and no part file stays behind.
  const QByteArray content = TestHttpServer::pattern(3000000);
  server.serve("/f.bin", {.bytes = content, .etag = "\"same\"", .stallAfter = 100000});
  http.MURL = server.url("/f.bin");
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == 600000; }, std::chrono::seconds(20)));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  server.releaseStalls();

  server.serve("/f.bin", {.bytes = content, .etag = "\"same\""});
  http.multDownload = false;
  const std::size_t before = server.requests("GET").size();
  ASSERT_TRUE(transfer());
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
  EXPECT_FALSE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
  std::vector<qint64> offsets = requestedOffsets();
  offsets.erase(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(before));
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<qint64>{100000, 600000, 1100000, 1600000, 2100000, 2600000}));
}

TEST_F(MHttpGetResumeTest, PartFilesWithoutARecordAreResumedAsTheFixedTableAndCheckedAfterwards) {
  // An earlier version of the installer leaves part files of the fixed table
  // and no record. When the server's size is the expected one and every part
  // fits its segment, they are resumed; the check after the join decides,
  // and a file that fails it is fetched again from byte 0. Part files with
  // the record of another version, or that cannot be of the fixed table, go.
  constexpr qint64 kSize = 3000000;
  const QByteArray stale = TestHttpServer::pattern(kSize, 7);
  const QByteArray content = TestHttpServer::pattern(kSize, 8);
  server.serve("/f.bin", {.bytes = content, .etag = "\"new\""});
  http.MURL = server.url("/f.bin");
  int checks = 0;
  http.MVerifyAdopted = [&](const QString& file) {
    ++checks;
    return test::Sandbox::read(file) == content;
  };
  const auto halves = [](const QByteArray& bytes) {
    std::vector<QByteArray> parts;
    for (int i = 0; i < 6; ++i) parts.push_back(bytes.mid(i * 500000, 250000));
    return parts;
  };
  const struct {
    const char* name;
    std::vector<QByteArray> parts;
    const char* record;      // validator of a record of another version, or none
    qint64 expectedSize;     // the list's size of the file
    std::vector<QString> statuses;
    int checks;
    qint64 served;           // bytes the server sent
  } rows[] = {
      {"the right bytes, no record", halves(content), nullptr, kSize, {"03", "07", "01"}, 1, kSize / 2},
      {"a lone first part, no record", {content.left(400000)}, nullptr, kSize, {"03", "07", "01"}, 1, kSize - 400000},
      {"another version's bytes, no record", halves(stale), nullptr, kSize, {"03", "07", "03", "06", "01"}, 1,
       kSize / 2 + kSize},
      {"the list expects another size", halves(content), nullptr, kSize + 1, {"03", "06", "01"}, 0, kSize},
      {"a part longer than its segment", {content.left(600000), content.mid(500000, 10)}, nullptr, kSize,
       {"03", "06", "01"}, 0, kSize},
      {"record of another version", halves(stale), "\"old\"", kSize, {"03", "06", "01"}, 0, kSize},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (std::size_t i = 0; i < row.parts.size(); ++i) writePart(static_cast<int>(i), row.parts[i]);
    if (row.record) writeRecord(kSize, 6, QString::fromUtf8(row.record));
    http.MExpectedSize = row.expectedSize;
    events.clear();
    checks = 0;
    const qint64 servedBefore = server.bytesServed();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses(), row.statuses);
    EXPECT_EQ(checks, row.checks);
    EXPECT_EQ(test::Sandbox::read(target()), content);
    EXPECT_TRUE(noPartFilesLeft());
    EXPECT_FALSE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
    EXPECT_EQ(server.bytesServed() - servedBefore, row.served);
    QFile::remove(target());
  }
}

TEST_F(MHttpGetResumeTest, AFileThatChangedBetweenRunsIsFetchedAnew) {
  const struct {
    const char* name;
    qint64 newSize;
    std::string newEtag;
    std::string newModified;
  } rows[] = {
      {"same size, new ETag", 3000000, "\"v2\"", ""},
      {"smaller file", 2000000, "\"v1\"", ""},
      {"no ETag, new date", 3000000, "", "Tue, 02 Jan 2024 00:00:00 GMT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QByteArray first = TestHttpServer::pattern(3000000, 1);
    const std::string firstEtag = row.newEtag.empty() ? "" : "\"v1\"";
    server.serve("/f.bin", {.bytes = first, .etag = firstEtag, .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT",
                            .stallAfter = 50000});
    http.MURL = server.url("/f.bin");
    startTransfer();
    ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == 300000; }, std::chrono::seconds(20)));
    http.Stop();
    ASSERT_TRUE(finishTransfer());
    server.releaseStalls();

    const QByteArray second = TestHttpServer::pattern(row.newSize, 2);
    server.serve("/f.bin", {.bytes = second, .etag = row.newEtag, .lastModified = row.newModified});
    events.clear();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "01"}));
    EXPECT_EQ(test::Sandbox::read(target()), second);
    EXPECT_TRUE(noPartFilesLeft());
    QFile::remove(target());
  }
}

TEST_F(MHttpGetResumeTest, APartFileLongerThanItsSegmentStartsAgain) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  server.serve("/f.bin", {.bytes = content});
  writePart(1, QByteArray(600000, 'x'));  // segment 1 is 500,000 bytes
  writeRecord(3000000, 6);
  http.MURL = server.url("/f.bin");
  ASSERT_TRUE(transfer());
  std::vector<qint64> offsets = requestedOffsets();
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<qint64>{0, 500000, 1000000, 1500000, 2000000, 2500000}));
  EXPECT_EQ(test::Sandbox::read(target()), content);
}

TEST_F(MHttpGetResumeTest, DroppedAndStalledConnectionsContinueFromThePartFile) {
  const QByteArray content = TestHttpServer::pattern(800000);
  const struct {
    const char* name;
    ServedFile file;
    bool multiple;
  } rows[] = {
      {"drops, several parts", {.bytes = content, .dropAfter = 30000, .dropTimes = 8}, true},
      {"drops, one part", {.bytes = content, .dropAfter = 30000, .dropTimes = 4}, false},
      {"stall ends in a time-out", {.bytes = content, .stallAfter = 70000, .stallTimes = 1}, false},
  };
  http.MTimeout = 1;
  http.MAutoReconectar = true;
  http.MTempoAutoReconectar = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/f.bin", row.file);
    http.multDownload = row.multiple;
    http.MURL = server.url("/f.bin");
    events.clear();
    const std::size_t before = server.requests("GET").size();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
    EXPECT_EQ(test::Sandbox::read(target()), content);
    EXPECT_GT(server.requests("GET").size() - before, row.multiple ? 5u : 1u);
    QFile::remove(target());
  }
}

TEST_F(MHttpGetResumeTest, AServerThatIgnoresRangeFallsBackToOnePartFromTheStart) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  server.serve("/f.bin", {.bytes = content, .etag = "\"v\"", .ignoreRange = true});
  writePart(3, content.mid(1500000, 1000));
  writeRecord(3000000, 6, QStringLiteral("\"v\""));
  http.MURL = server.url("/f.bin");
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "07", "06", "01"}));
  EXPECT_EQ(requestedOffsets().back(), 0);
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());

  // One part with bytes on disk: the whole answer replaces them.
  http.multDownload = false;
  writePart(0, QByteArray(1000, 'x'));
  writeRecord(3000000, 1, QStringLiteral("\"v\""));
  events.clear();
  QFile::remove(target());
  ASSERT_TRUE(transfer());
  EXPECT_EQ(requestedOffsets().back(), 1000);
  EXPECT_EQ(test::Sandbox::read(target()), content);
}

TEST_F(MHttpGetResumeTest, MissingFilesAndBadAnswersNeverConclude) {
  const struct {
    const char* name;
    ServedFile file;
    QString status;
  } rows[] = {
      {"404", {.bytes = "x", .status = 404}, kNotFound},
      {"410", {.bytes = "x", .status = 410}, kNotFound},
      {"no Content-Length", {.bytes = TestHttpServer::pattern(5000), .omitContentLength = true}, kNotFound},
      {"500", {.bytes = "x", .status = 500}, WinInetStatusText(ERROR_HTTP_INVALID_SERVER_RESPONSE)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/f.bin", row.file);
    http.MURL = server.url("/f.bin");
    events.clear();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", row.status}));
    EXPECT_TRUE(http.MErro());
    EXPECT_FALSE(http.Concluded());
    EXPECT_EQ(events.concluded(), 0);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_TRUE(noPartFilesLeft());
    EXPECT_TRUE(server.requests("GET").empty());
  }
}

TEST_F(MHttpGetResumeTest, RefusedSegmentsWriteNothingAndThePartGivesUpAfterTheLimit) {
  const QByteArray content = TestHttpServer::pattern(50000);
  const struct {
    const char* name;
    ServedFile file;
    std::size_t gets;
    QString lastStatus;
  } rows[] = {
      {"500 on GET", {.bytes = content, .getStatus = 500}, 3, kBadAnswer},
      {"wrong Content-Range", {.bytes = content, .contentRangeShift = 1}, 3, kBadAnswer},
      {"404 on GET", {.bytes = content, .getStatus = 404}, 1, kNotFound},
      {"410 on GET", {.bytes = content, .getStatus = 410}, 1, kNotFound},
  };
  http.MVezesAutoReconectar = 3;
  http.MURL = server.url("/f.bin");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/f.bin", row.file);
    events.clear();
    const std::size_t before = server.requests("GET").size();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(server.requests("GET").size() - before, row.gets);
    EXPECT_EQ(events.statuses().back(), row.lastStatus);
    EXPECT_FALSE(http.Concluded());
    EXPECT_EQ(events.concluded(), 0);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_LE(GetFileSizeByName(part(0)), 0);  // no error page stored
  }

  // A few failures below the limit only delay the file.
  server.serve("/f.bin", {.bytes = content, .failTimes = 2});
  events.clear();
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  EXPECT_EQ(test::Sandbox::read(target()), content);
}

TEST_F(MHttpGetResumeTest, WaitsToReconnectAreCountedDownInSeconds) {
  const QByteArray content = TestHttpServer::pattern(10000);
  server.serve("/f.bin", {.bytes = content, .failTimes = 2});
  http.MURL = server.url("/f.bin");
  http.MAutoReconectar = true;
  http.MTempoAutoReconectar = 5;  // 1 s
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "08:1", "08:0", "08:1", "08:0", "01"}));
  EXPECT_EQ(test::Sandbox::read(target()), content);
}

TEST_F(MHttpGetResumeTest, StopDuringAReconnectionWaitReturnsWithoutWaitingItOut) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(10000), .failTimes = 1000});
  http.MURL = server.url("/f.bin");
  http.MAutoReconectar = true;
  http.MTempoAutoReconectar = 1500;  // five minutes
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return events.sawStatusStartingWith("08:"); }));
  http.Stop();
  ASSERT_TRUE(finishTransfer(std::chrono::seconds(20)));
  const auto statuses = events.statuses();
  EXPECT_EQ(statuses[2], QStringLiteral("08:300"));
  EXPECT_EQ(statuses.back(), QStringLiteral("04"));
  EXPECT_EQ(server.requests("GET").size(), 1u);
}

TEST_F(MHttpGetResumeTest, WithoutConnectivityItProbesEverySecondUntilStopped) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(1000)});
  http.MURL = server.url("/f.bin");
  http.MProbeURL = QStringLiteral("http://127.0.0.1:1/");
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return events.statuses().size() >= 2; }));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  auto statuses = events.statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), QStringLiteral("04"));
  statuses.pop_back();
  for (const QString& status : statuses) EXPECT_EQ(status, QStringLiteral("06"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(QFile::exists(target()));
}

// Whatever a server does, the file is the server's one version byte for byte,
// or the transfer ends unconcluded with a status, after a bounded number of
// requests; progress never counts a byte twice.
TEST_F(MHttpGetResumeTest, EveryServerBehaviourEndsByteExactOrFailsWithAStatus) {
  const QByteArray v1 = TestHttpServer::pattern(1572864, 1);
  const QByteArray grown = TestHttpServer::pattern(1800000, 2);
  const QByteArray smaller = TestHttpServer::pattern(1200000, 3);
  const QByteArray v2 = TestHttpServer::pattern(1572864, 4);
  const auto republished = [](QByteArray bytes, std::string etag, bool ignoreIfRange = false) {
    return std::make_shared<ServedFile>(ServedFile{.bytes = std::move(bytes), .etag = std::move(etag),
                                                   .ignoreIfRange = ignoreIfRange});
  };
  const struct {
    const char* name;
    ServedFile file;
    bool multiple;
    QByteArray expected;  // empty: the transfer must fail
    QString failure;      // the status it fails with
    std::size_t maxGets;
    qint64 planSize = 0;  // the size the list gives (MExpectedSize): the parts start without a probe
  } rows[] = {
      {"ignores Range, drops after 300 KB, one part",
       {.bytes = v1, .ignoreRange = true, .dropAfter = 300000}, false, {}, "", 6},
      {"ignores Range, drops after 300 KB, several parts",
       {.bytes = v1, .ignoreRange = true, .dropAfter = 300000}, true, {}, "", 12},
      {"gzip answers", {.bytes = v1, .contentEncoding = "gzip"}, true, {}, kBadAnswer, 0},
      {"grew between HEAD and GET, one part",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(grown, "\"a\"")}, false, grown, "", 3},
      {"grew between HEAD and GET, several parts",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(grown, "\"a\"")}, true, grown, "", 14},
      {"re-published smaller, server ignores If-Range",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(smaller, "\"b\"", true)}, true, smaller, "", 14},
      {"new ETag on a 206 that ignores If-Range",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(v2, "\"b\"", true)}, true, v2, "", 14},
      {"a new ETag on every answer",
       {.bytes = v1, .etag = "\"a\"", .ignoreIfRange = true, .newEtagEveryGet = true}, true, {}, kBadAnswer, 18},
      {"the plan's size, several parts",
       {.bytes = v1, .etag = "\"a\""}, true, v1, "", 6, v1.size()},
      {"the plan names another size",
       {.bytes = v1, .etag = "\"a\""}, true, v1, "", 12, v1.size() + 1},
      {"the plan's size, grown before the first answer",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(grown, "\"a\"")}, true, grown, "", 12, v1.size()},
      {"the plan's size, re-published before the first answer",
       {.bytes = v1, .etag = "\"a\"", .becomesOnGet = republished(v2, "\"b\"")}, true, v2, "", 6, v1.size()},
      {"the plan's size, a new ETag on every answer",
       {.bytes = v1, .etag = "\"a\"", .ignoreIfRange = true, .newEtagEveryGet = true}, true, {}, kBadAnswer, 24,
       v1.size()},
  };
  http.MVezesAutoReconectar = 3;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/f.bin", row.file);
    http.MURL = server.url("/f.bin");
    http.multDownload = row.multiple;
    http.MExpectedSize = row.planSize;
    events.clear();
    const std::size_t before = server.requests("GET").size();
    const std::size_t headsBefore = server.requests("HEAD").size();
    ASSERT_TRUE(transfer());
    const std::size_t gets = server.requests("GET").size() - before;
    EXPECT_LE(gets, row.maxGets);
    // The plan's size spares the probe until an answer disagrees with it.
    if (row.planSize > 0 && row.planSize == row.expected.size()) {
      EXPECT_EQ(server.requests("HEAD").size(), headsBefore);
    }
    // Parts started on the plan's size may bring bytes of a version that a
    // later answer shows to be gone: those bytes are dropped, and progress
    // with them, when the file is fetched anew.
    if (row.planSize == 0 || !row.expected.isEmpty()) {
      EXPECT_FALSE(events.progressWentBack());
    }
    const auto statuses = events.statuses();
    ASSERT_FALSE(statuses.empty());
    if (!row.expected.isEmpty()) {
      EXPECT_EQ(statuses.back(), QStringLiteral("01"));
      EXPECT_EQ(test::Sandbox::read(target()), row.expected);
      EXPECT_EQ(events.lastProgress(), row.expected.size());
      EXPECT_TRUE(noPartFilesLeft());
      EXPECT_FALSE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
    } else {
      EXPECT_FALSE(http.Concluded());
      EXPECT_EQ(events.concluded(), 0);
      EXPECT_FALSE(QFile::exists(target()));
      EXPECT_LE(events.lastProgress(), v1.size());
      // Unconcluded: a WinInet text, never a silent end.
      EXPECT_TRUE(statuses.back().startsWith(QLatin1String("<<< "))) << statuses.back().toStdString();
      if (!row.failure.isEmpty()) {
        EXPECT_EQ(statuses.back(), row.failure);
      }
      // A record stays only beside bytes worth resuming.
      if (QFile::exists(TMHttpGetResume::ValidatorFileName(target()))) {
        EXPECT_GT(GetFileSizeByName(part(0)), 0);
      }
    }
    for (const auto& r : server.requests()) EXPECT_EQ(r.acceptEncoding, "identity");
    QFile::remove(target());
    TMHttpGetResume::RemovePartFiles(target());
  }
}

TEST_F(MHttpGetResumeTest, AServerTricklingBytesFailsOnTheRateFloor) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(100000), .trickleMs = 100});
  http.multDownload = false;
  http.MURL = server.url("/f.bin");
  http.MTimeout = 1;
  http.MVezesAutoReconectar = 2;
  ASSERT_TRUE(transfer());
  EXPECT_EQ(server.requests("GET").size(), 2u);
  EXPECT_EQ(events.statuses().back(), kTimeout);
  EXPECT_FALSE(http.Concluded());
  // The few bytes that came are kept with their record for a later resume.
  EXPECT_GT(GetFileSizeByName(part(0)), 0);
  EXPECT_TRUE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
}

TEST_F(MHttpGetResumeTest, AStopBeforeThePartsStartEndsWithPaused) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(1000), .stallHead = true});
  http.MURL = server.url("/f.bin");
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return server.stalled() == 1; }));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  server.releaseStalls();
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "04"}));
  EXPECT_FALSE(http.Concluded());
}

// A file in several ranges goes at the pace of its fast connections: the
// range of the slow or stalled connection is given up first, whole, and the
// next request takes over its end; a connection that drops after taking over
// goes on from its part file. The file is exact and, apart from what was in
// flight when a range was cut, nothing is served twice.
TEST_F(MHttpGetResumeTest, FreeConnectionsTakeOverTheEndsOfSlowAndStalledRanges) {
  using Cause = RangeDecision::Cause;
  constexpr qint64 kSize = 12 << 20;
  constexpr qint64 kDropAfter = 100000;
  const QByteArray content = TestHttpServer::pattern(kSize, 9);
  // The faults hit the first GET, whichever range it asks for; the drop hits
  // the seventh, the first after the six ranges of the table.
  const struct {
    const char* name;
    ServedFile file;
    Cause cause;
  } rows[] = {
      {"one slow connection", {.bytes = content, .slowChunkMs = 100, .onlyGet = 1}, Cause::Slow},
      {"one stalled connection", {.bytes = content, .stallAfter = 65536, .stallTimes = 1, .onlyGet = 1},
       Cause::Stalled},
      {"a connection drops after taking over a range",
       {.bytes = content, .dropAfter = kDropAfter, .slowChunkMs = 100, .onlyGet = 1, .dropGet = 7}, Cause::Slow},
  };
  std::vector<TMHttpGetResume::Takeover> takeovers;  // written on the transfer's thread, read after it
  http.MOnTakeover = [&](TMHttpGetResume&, const TMHttpGetResume::Takeover& t) { takeovers.push_back(t); };
  http.MStallMs = 500;
  http.MURL = server.url("/f.bin");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/f.bin", row.file);
    const qint64 servedBefore = server.bytesServed();
    const std::size_t getsBefore = server.requests("GET").size();
    events.clear();
    takeovers.clear();
    ASSERT_TRUE(transfer());
    server.releaseStalls();
    EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
    EXPECT_EQ(test::Sandbox::read(target()), content);
    EXPECT_TRUE(noPartFilesLeft());
    EXPECT_FALSE(QFile::exists(TMHttpGetResume::ValidatorFileName(target())));
    const std::size_t gets = server.requests("GET").size() - getsBefore;
    EXPECT_LE(gets, static_cast<std::size_t>(TMHttpGetResume::kMaxRanges) + 2);
    // A cut range wastes at most what was on its way: a few pieces.
    const qint64 served = server.bytesServed() - servedBefore;
    EXPECT_LE(served, kSize + static_cast<qint64>(gets) * 256 * 1024) << served;

    // The range of the faulty first GET goes first, whole, and the seventh
    // GET asks for its end.
    const std::vector<qint64> offsets = requestedOffsets();
    ASSERT_GE(offsets.size(), getsBefore + 7);
    ASSERT_FALSE(takeovers.empty());
    const TMHttpGetResume::Takeover& first = takeovers.front();
    EXPECT_EQ(first.range, (PartRange{offsets[getsBefore], kSize / 6}));
    EXPECT_EQ(first.cause, row.cause);
    EXPECT_LT(first.keptLength, first.range.length);
    const qint64 takenOver = first.range.start + first.keptLength;
    EXPECT_EQ(offsets[getsBefore + 6], takenOver);
    if (row.file.dropGet > 0) {
      EXPECT_NE(std::find(offsets.begin() + static_cast<std::ptrdiff_t>(getsBefore) + 7, offsets.end(),
                          takenOver + kDropAfter),
                offsets.end());
    }
    std::printf("[ ranges   ] %s: %zu requests, %zu takeovers, %lld bytes served for %lld\n", row.name, gets,
                takeovers.size(), static_cast<long long>(served), static_cast<long long>(kSize));
    QFile::remove(target());
  }
}

TEST_F(MHttpGetResumeTest, ARunStoppedAfterRangesWereCutResumesEveryRangeWithoutFetchingAgain) {
  constexpr qint64 kSize = 12 << 20;
  const QByteArray content = TestHttpServer::pattern(kSize, 10);
  // The first GET is slow, and so is every one that takes over a range's
  // end: the stop comes while the cut ranges are still fetched.
  server.serve("/f.bin", {.bytes = content, .etag = "\"r\"", .slowChunkMs = 100, .onlyGet = 1, .fromGet = 7});
  http.MURL = server.url("/f.bin");
  const QString record = TMHttpGetResume::ValidatorFileName(target());
  const auto recorded = [&] { return ReadPartRecord(record, kSize, QStringLiteral("\"r\""), TMHttpGetResume::kMaxRanges); };
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] {
    const auto ranges = recorded();
    return ranges && ranges->size() > 6;
  }, std::chrono::seconds(30)));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("04"));

  const std::optional<PartRanges> ranges = recorded();
  ASSERT_TRUE(ranges);
  qint64 onDisk = 0;
  std::vector<std::pair<qint64, qint64>> missing;  // [first, end) of every range not on disk yet
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    SCOPED_TRACE(i);
    const QByteArray held = test::Sandbox::read(part(static_cast<int>(i)));
    const PartRange& range = (*ranges)[i];
    ASSERT_LE(held.size(), range.length);
    EXPECT_EQ(held, content.mid(range.start, held.size()));
    onDisk += held.size();
    if (held.size() < range.length) missing.emplace_back(range.start + held.size(), range.start + range.length);
  }
  const std::size_t getsBefore = server.requests("GET").size();

  server.serve("/f.bin", {.bytes = content, .etag = "\"r\""});
  events.clear();
  const qint64 servedBefore = server.bytesServed();
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "07", "01"}));
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
  // Every range went on from its part file: each request asks for bytes not
  // on disk, and what came beyond them is at most what was in flight when a
  // range was cut again.
  const auto gets = server.requests("GET");
  std::set<qint64> firsts;
  for (std::size_t i = getsBefore; i < gets.size(); ++i) {
    const qint64 offset = std::stoll(gets[i].range.substr(6));
    firsts.insert(offset);
    EXPECT_TRUE(std::any_of(missing.begin(), missing.end(), [&](const auto& m) {
      return offset >= m.first && offset < m.second;
    })) << gets[i].range;
  }
  for (const auto& m : missing) EXPECT_EQ(firsts.count(m.first), 1u) << m.first;
  const qint64 served = server.bytesServed() - servedBefore;
  EXPECT_GE(served, kSize - onDisk);
  EXPECT_LE(served, kSize - onDisk + static_cast<qint64>(gets.size() - getsBefore) * 256 * 1024);
}

TEST_F(MHttpGetResumeTest, AnEmptyFileConcludesEmpty) {
  server.serve("/empty", {.bytes = QByteArray()});
  http.MURL = server.url("/empty");
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "01"}));
  EXPECT_EQ(events.concluded(), 1);
  EXPECT_TRUE(QFile::exists(target()));
  EXPECT_EQ(GetFileSizeByName(target()), 0);
}

constexpr qint64 kFiveGB = 5000000000;
constexpr qint64 kFiveGBSegment = kFiveGB / 6;  // 833,333,333

TEST_F(MHttpGetResumeTest, SixPartsOfAFiveGigabyteFileAskWithSixtyFourBitOffsets) {
  server.serve("/big", {.byteAt = [](qint64 o) { return TestHttpServer::patternByte(o); }, .size = kFiveGB, .etag = "\"v\"",
                        .stallAfter = 4096});
  QByteArray resumed(1000, Qt::Uninitialized);
  for (int i = 0; i < 1000; ++i) resumed[i] = TestHttpServer::patternByte(5 * kFiveGBSegment + i);
  writePart(5, resumed);
  writeRecord(kFiveGB, 6, QStringLiteral("\"v\""));
  http.MURL = server.url("/big");
  // The stalls are the server's way of holding the parts still: none is
  // taken over however long the machine takes to get all six going.
  http.MStallMs = 600000;
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == 1000 + 6 * 4096; }, std::chrono::seconds(20)));
  http.Stop();
  ASSERT_TRUE(finishTransfer());

  std::vector<qint64> offsets = requestedOffsets();
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<qint64>{0, 833333333, 1666666666, 2499999999, 3333333332, 4166667665}));
  EXPECT_EQ(events.lastTotal(), kFiveGB);
  EXPECT_EQ(http.MTamanhoArquivo(), kFiveGB);
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "07", "04"}));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const QByteArray got = test::Sandbox::read(part(i));
    const qint64 skip = i == 5 ? 1000 : 0;
    ASSERT_EQ(got.size(), skip + 4096);
    for (qint64 k = 0; k < got.size(); ++k)
      ASSERT_EQ(got[k], TestHttpServer::patternByte(i * kFiveGBSegment + k)) << k;
  }
}

TEST_F(MHttpGetResumeTest, ProgressAboveFourGigabytesStaysExact) {
  server.serve("/big", {.byteAt = [](qint64 o) { return TestHttpServer::patternByte(o); }, .size = kFiveGB, .etag = "\"v\"",
                        .stallAfter = 5000});
  // Parts 0 to 4 complete and part 5 short by 10,000 bytes, as sparse files.
  for (int i = 0; i < 6; ++i) {
    writePart(i, QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(part(i)).constData(),
                         i < 5 ? kFiveGBSegment : kFiveGB - 5 * kFiveGBSegment - 10000), 0);
  }
  writeRecord(kFiveGB, 6, QStringLiteral("\"v\""));
  http.MURL = server.url("/big");
  http.MStallMs = 600000;  // the stalled part keeps its range
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == kFiveGB - 5000; }, std::chrono::seconds(20)));
  ASSERT_TRUE(test::waitFor([&] { return events.lastProgress() == kFiveGB - 5000; }));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  EXPECT_EQ(requestedOffsets(), std::vector<qint64>{kFiveGB - 10000});
  EXPECT_EQ(server.requests("GET")[0].range, "bytes=4999990000-4999999999");
  EXPECT_EQ(events.lastTotal(), kFiveGB);
  EXPECT_EQ(events.statuses().back(), QStringLiteral("04"));
  QFile f(part(5));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  ASSERT_TRUE(f.seek(f.size() - 5000));
  const QByteArray tail = f.read(5000);
  for (int k = 0; k < 5000; ++k) ASSERT_EQ(tail[k], TestHttpServer::patternByte(kFiveGB - 10000 + k)) << k;
}

TEST_F(MHttpGetResumeTest, AnExceptionOfAProgressHandlerIsReportedAndTheTransferGoesOn) {
  const QByteArray content = TestHttpServer::pattern(100000);
  server.serve("/f.bin", {.bytes = content});
  http.MURL = server.url("/f.bin");
  std::vector<QString> statuses;
  http.MOnStatus = [&](TMHttpGetResume&, const QString& s) { statuses.push_back(s); };
  http.MOnProgress = [](TMHttpGetResume&, qint64, qint64) { throw AppError(QStringLiteral("handler broke")); };
  ASSERT_TRUE(transfer());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), QStringLiteral("handler broke")), statuses.end());
  EXPECT_EQ(statuses.back(), QStringLiteral("01"));
  EXPECT_EQ(test::Sandbox::read(target()), content);
}

TEST_F(MHttpGetResumeTest, AnUnwritableTargetIsReportedAndNothingConcludes) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(1000)});
  http.MURL = server.url("/f.bin");
  sandbox.write("blocker", "a file where a folder should be");
  http.MArquivoLocal = sandbox.file("blocker/file.bin");
  http.MVezesAutoReconectar = 2;
  ASSERT_TRUE(transfer());
  EXPECT_FALSE(http.Concluded());
  EXPECT_EQ(events.concluded(), 0);
  EXPECT_EQ(events.statuses().size(), 2u);
  EXPECT_TRUE(events.statuses().back().contains(QLatin1String("blocker")));
}

// A server reached once is not checked again, and file after file goes over
// the connection the first one opened.
TEST_F(MHttpGetResumeTest, FilesInTurnShareOneConnectionAndNoConnectivityCheck) {
  http.multDownload = false;
  const int files = 5;
  for (int i = 0; i < files; ++i) {
    const std::string path = "/turn" + std::to_string(i) + ".bin";
    const QByteArray content = TestHttpServer::pattern(3000 + i, i + 1);
    server.serve(path, {.bytes = content});
    http.MURL = server.url(QString::fromStdString(path));
    events.clear();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "01"}));
    EXPECT_EQ(test::Sandbox::read(target()), content);
  }
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.requests("GET").size(), static_cast<std::size_t>(files));
}

// An even, honest server: the parts together ask for every byte once, and
// the server sends no byte twice.
TEST_F(MHttpGetResumeTest, AFetchInPartsAsksForNoByteTwice) {
  constexpr qint64 kSize = 3000000;
  const QByteArray content = TestHttpServer::pattern(kSize, 12);
  server.serve("/f.bin", {.bytes = content, .etag = "\"e\""});
  http.MURL = server.url("/f.bin");
  ASSERT_TRUE(transfer());
  EXPECT_EQ(test::Sandbox::read(target()), content);
  std::vector<std::pair<qint64, qint64>> asked;
  for (const auto& r : server.requests("GET")) {
    const std::string bounds = r.range.substr(6);
    const std::size_t dash = bounds.find('-');
    asked.emplace_back(std::stoll(bounds.substr(0, dash)), std::stoll(bounds.substr(dash + 1)) + 1);
  }
  std::sort(asked.begin(), asked.end());
  qint64 next = 0;
  for (const auto& [first, end] : asked) {
    EXPECT_EQ(first, next) << "a gap or an overlap at " << first;
    next = end;
  }
  EXPECT_EQ(next, kSize);
  EXPECT_EQ(server.bytesServed(), kSize);
}

// Without a validator, part files may hold bytes of an older version of the
// same size: unless the joined file is checked, the file is fetched anew.
TEST_F(MHttpGetResumeTest, WithoutAValidatorPartFilesAreNotResumedUnlessTheResultIsChecked) {
  constexpr qint64 kSize = 50000;
  const QByteArray older = TestHttpServer::pattern(kSize, 1), newer = TestHttpServer::pattern(kSize, 2);
  server.serve("/f.bin", {.bytes = newer});
  http.MURL = server.url("/f.bin");
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    writePart(0, older.left(20000));
    writeRecord(kSize, 1);
    int checks = 0;
    http.MVerifyAdopted = nullptr;
    if (checked)
      http.MVerifyAdopted = [&](const QString& file) {
        ++checks;
        return test::Sandbox::read(file) == newer;
      };
    const std::size_t before = server.requests("GET").size();
    ASSERT_TRUE(transfer());
    EXPECT_TRUE(http.Concluded());
    EXPECT_EQ(test::Sandbox::read(target()), newer);
    const auto gets = server.requests("GET");
    // Checked: the resumed file fails its check and is fetched again whole.
    EXPECT_EQ(gets[before].range.substr(0, 8), checked ? "bytes=20" : "bytes=0-");
    EXPECT_EQ(checks, checked ? 1 : 0);
    QFile::remove(target());
  }
}

// Part files adopted without a record hold bytes of no known version: a run
// that ends before the join must not leave a record naming the server's
// validator, or the next run resumes them as that version, unchecked. For a
// file in parts the validator comes from the size probe; for a file on one
// connection from its first ranged answer.
TEST_F(MHttpGetResumeTest, AdoptedPartFilesNeverGetAValidatorBeforeTheirCheck) {
  for (const qint64 size : {qint64(3000000), qint64(30000)}) {
    SCOPED_TRACE(size);
    const QByteArray stale = TestHttpServer::pattern(size, 5), content = TestHttpServer::pattern(size, 6);
    writePart(0, stale.left(size / 10));
    http.MExpectedSize = size;
    http.MVerifyAdopted = [&](const QString& file) { return test::Sandbox::read(file) == content; };
    // The first run: every answer is cut after one byte, the transfer fails.
    server.serve("/f.bin", {.bytes = content, .etag = "\"v\"", .dropAfter = 1});
    http.MURL = server.url("/f.bin");
    ASSERT_TRUE(transfer());
    ASSERT_FALSE(http.Concluded());
    ASSERT_TRUE(QFile::exists(part(0)));
    // The second run, from a sound server, ends with the served bytes.
    server.serve("/f.bin", {.bytes = content, .etag = "\"v\""});
    ASSERT_TRUE(transfer());
    EXPECT_TRUE(http.Concluded());
    EXPECT_TRUE(test::Sandbox::read(target()) == content) << "the stale bytes were resumed unchecked";
    QFile::remove(target());
    TMHttpGetResume::RemovePartFiles(target());
  }
}

// A cut answer that brought half of what it asked for is progress, also when
// that is little (a tiny file, the end of a range); one that brought a few
// bytes of a larger ask is a failed attempt. One attempt is allowed in a row.
TEST_F(MHttpGetResumeTest, ACutAnswerCountsAsProgressWhenItBroughtHalfOfASmallAsk) {
  http.MVezesAutoReconectar = 1;
  const struct {
    qint64 size;
    qint64 dropAfter;  // body bytes of every answer
    bool concludes;
  } rows[] = {{20000, 10000, true}, {50000, 100, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const QByteArray content = TestHttpServer::pattern(row.size, 4);
    server.serve("/f.bin", {.bytes = content, .etag = "\"t\"", .dropAfter = row.dropAfter});
    http.MURL = server.url("/f.bin");
    const std::size_t before = server.requests("GET").size();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(http.Concluded(), row.concludes);
    EXPECT_EQ(server.requests("GET").size() - before, row.concludes ? 2u : 1u);
    if (row.concludes) {
      EXPECT_TRUE(test::Sandbox::read(target()) == content);
    }
    QFile::remove(target());
    TMHttpGetResume::RemovePartFiles(target());
  }
}

// A server that closes every answer after one byte: no attempt counts as
// progress, every part gives up after its failed attempts in a row, and the
// transfer ends with its error after a bounded number of requests.
TEST_F(MHttpGetResumeTest, AServerThatClosesEveryAnswerAfterOneByteEndsTheTransferWithItsError) {
  constexpr qint64 kSize = 5000000;
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(kSize, 3), .etag = "\"o\"", .dropAfter = 1});
  http.MURL = server.url("/f.bin");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(transfer());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_FALSE(http.Concluded());
  EXPECT_EQ(events.concluded(), 0);
  EXPECT_TRUE(events.statuses().back().startsWith(QLatin1String("<<< "))) << events.statuses().back().toStdString();
  const std::size_t gets = server.requests("GET").size();
  EXPECT_LE(gets, static_cast<std::size_t>(TMHttpGetResume::kMaxParts * http.MVezesAutoReconectar));
  std::printf("[ one byte ] %zu requests, %.2f s until the transfer gave up\n", gets, seconds);
}

} // namespace
} // namespace solvane
