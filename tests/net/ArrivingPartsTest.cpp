// A file read while it arrives: its ranges (its tail first, then in file
// order), and a reader on another thread that sees exactly what the part
// files hold, then the joined file, and nothing once the bytes on disk are
// given up.
#include "DownloadFixture.h"

#include "net/ArrivingParts.h"
#include "net/PartRecord.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

namespace solvane {
namespace {

using test::DownloadFixture;
using test::ServedFile;
using test::TestHttpServer;

constexpr qint64 MiB = 1 << 20;

TEST(StreamingRanges, TheTailComesFirstThenTheRestInFileOrderGrowingAtTheStartAndShrinkingAtTheEnd) {
  for (const qint64 size : {kStreamedArchiveSize, 40 * MiB + 7, 155 * MiB, qint64(5) << 30}) {
    SCOPED_TRACE(size);
    const PartRanges ranges = StreamingRanges(size);
    ASSERT_GE(ranges.size(), 20u);
    EXPECT_EQ(ranges[0], (PartRange{size - 64 * 1024, 64 * 1024}));
    EXPECT_EQ(ranges[1], (PartRange{size - kStreamTailBytes, kStreamTailBytes - 64 * 1024}));
    qint64 next = 0, longest = 0;
    for (std::size_t i = 2; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].start, next) << "range " << i;
      EXPECT_GE(ranges[i].length, MiB / 4) << "range " << i;
      next += ranges[i].length;
      longest = std::max(longest, ranges[i].length);
    }
    EXPECT_EQ(next, size - kStreamTailBytes);
    // The first round, one range per connection, is short, and the ranges
    // grow round by round from there; the last ones are short again.
    for (std::size_t i = 2; i < 2 + TMHttpGetResume::kMaxParts; ++i) EXPECT_EQ(ranges[i].length, MiB / 2) << "range " << i;
    const std::size_t secondRoundEnd = 2 + 2 * TMHttpGetResume::kMaxParts;
    for (std::size_t i = 2; i < secondRoundEnd; ++i) EXPECT_LE(ranges[i].length, ranges[i + 1].length) << "range " << i;
    EXPECT_LT(ranges[2].length, ranges[secondRoundEnd].length);
    EXPECT_LE(ranges.back().length, std::max(MiB, longest / 2));
    EXPECT_LT(ranges[ranges.size() - 3].length, longest);
    // Room is left for the takeovers.
    EXPECT_LE(ranges.size(), std::size_t(TMHttpGetResume::kMaxPartFiles - 32));
  }
  // A file too small to cut stays whole.
  EXPECT_EQ(StreamingRanges(MiB), (PartRanges{{0, MiB}}));
}

class ArrivingPartsTest : public DownloadFixture {
protected:
  static constexpr qint64 kSize = 40 * MiB + 12345;

  void SetUp() override {
    DownloadFixture::SetUp();
    http.MURL = server.url("/big.7z");
    // No connection is given up while the server holds its answers.
    http.MStallMs = 120000;
  }
  qint64 tailStart() const { return kSize - kStreamTailBytes; }
  QByteArray read(ArrivingParts& parts, qint64 offset, qint64 length) {
    QByteArray bytes(length, '\0');
    const qint64 got = parts.ReadAt(offset, bytes.data(), length);
    bytes.truncate(std::max<qint64>(0, got));
    return bytes;
  }
};

TEST_F(ArrivingPartsTest, AReaderSeesWhatThePartFilesHoldWhileTheyArriveAndTheWholeFileOnceJoined) {
  const QByteArray content = TestHttpServer::pattern(kSize, 5);
  constexpr qint64 kHeld = 200000;
  // The first seven answers stop after kHeld bytes until the test lets them
  // go: the last 64 KiB come whole, and their connection goes on with the
  // next range.
  server.serve("/big.7z", {.bytes = content, .etag = "\"a\"", .stallAfter = kHeld, .stallTimes = 7});
  auto parts = std::make_shared<ArrivingParts>(target(), kSize);
  std::atomic<int> heard{0};
  parts->SetListener([&heard] { ++heard; });
  http.MArrival = parts;
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return server.stalled() == 6; }, std::chrono::seconds(20)));
  // Held bytes reach the part files once they waited a moment in a buffer.
  ASSERT_TRUE(test::waitFor([&] { return parts->AvailableAt(0) == kHeld && parts->AvailableAt(tailStart()) == kHeld; },
                            std::chrono::seconds(20)));

  // The connections took the two tails and the first ranges in file order.
  std::vector<qint64> first = requestedOffsets();
  std::sort(first.begin(), first.end());
  const PartRanges ranges = StreamingRanges(kSize);
  EXPECT_EQ(first, (std::vector<qint64>{0, ranges[3].start, ranges[4].start, ranges[5].start, ranges[6].start,
                                         tailStart(), ranges[0].start}));
  // Each part file's bytes, and no byte beyond them.
  EXPECT_EQ(parts->AvailableAt(tailStart()), kHeld);
  EXPECT_EQ(read(*parts, tailStart() + 10, kHeld), content.mid(tailStart() + 10, kHeld - 10));
  EXPECT_EQ(read(*parts, 0, 1 << 20), content.left(kHeld));
  EXPECT_EQ(parts->AvailableAt(kHeld), 0);
  EXPECT_EQ(parts->AvailableAt(ranges[7].start), 0);
  EXPECT_EQ(parts->AvailableAt(ranges[0].start), ranges[0].length);
  EXPECT_EQ(read(*parts, kHeld, 10), QByteArray());
  EXPECT_FALSE(parts->Ended());
  EXPECT_GT(heard.load(), 0);

  server.releaseStalls();
  ASSERT_TRUE(finishTransfer());
  ASSERT_TRUE(http.Concluded());
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
  // Joined: every byte reads from the file itself.
  EXPECT_TRUE(parts->Ended());
  EXPECT_FALSE(parts->Abandoned());
  EXPECT_EQ(parts->AvailableAt(kHeld), kSize - kHeld);
  EXPECT_EQ(read(*parts, ranges[7].start - 5, 1000), content.mid(ranges[7].start - 5, 1000));
  // The held answers ended where they had stopped: no byte came twice.
  EXPECT_EQ(server.bytesServed(), kSize);
}

// The reader waits at a range whose answer stalls: a free connection takes
// over all that range has left at once, while later ranges still wait to
// start, where any other file gives a stalled range up only once no range
// waits any more.
TEST_F(ArrivingPartsTest, AStalledRangeTheReaderWaitsForIsTakenOverBeforeTheRangesAfterIt) {
  const QByteArray content = TestHttpServer::pattern(kSize, 9);
  constexpr qint64 kHeld = 32 * 1024;
  // The second GET stops after kHeld bytes; from the eighth on every answer
  // comes at 16 KiB per 10 ms, so that ranges wait to start for seconds.
  server.serve("/big.7z", {.bytes = content, .etag = "\"a\"", .stallAfter = kHeld, .stallTimes = 1,
                           .slowChunkMs = 10, .onlyGet = 2, .fromGet = 8});
  std::vector<TMHttpGetResume::Takeover> takeovers;  // written on the transfer's thread, read after it
  http.MOnTakeover = [&](TMHttpGetResume&, const TMHttpGetResume::Takeover& t) { takeovers.push_back(t); };
  http.MStallMs = 300;
  auto parts = std::make_shared<ArrivingParts>(target(), kSize);
  http.MArrival = parts;
  startTransfer();
  ASSERT_TRUE(test::waitFor([&] { return server.stalled() == 1; }, std::chrono::seconds(20)));
  const std::string stalledRange = server.requests("GET")[1].range;
  const qint64 stalledStart = std::stoll(stalledRange.substr(6));
  // The reader waits for the first byte the stalled answer did not bring.
  const qint64 waitsAt = stalledStart + kHeld;
  ASSERT_TRUE(test::waitFor(
      [&] {
        return parts->AvailableAt(waitsAt) > 0 ||
               server.requests("GET").back().range.rfind("bytes=" + std::to_string(waitsAt) + "-", 0) == 0;
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(finishTransfer());
  server.releaseStalls();
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_EQ(server.bytesServed(), kSize);

  // GETs in the order they came.
  const std::vector<qint64> offsets = requestedOffsets();
  const auto asked = [&offsets](qint64 offset) { return std::find(offsets.begin(), offsets.end(), offset) - offsets.begin(); };
  const auto rest = asked(waitsAt);
  ASSERT_LT(rest, std::ssize(offsets)) << "nothing asked for the rest of " << stalledRange;
  EXPECT_LT(rest, asked(StreamingRanges(kSize).back().start)) << "the stalled range was taken over only once no range waited";
  // Its far part may have gone first, to a free connection while the answer
  // still looked merely slow.
  const auto stall = std::find_if(takeovers.begin(), takeovers.end(), [](const TMHttpGetResume::Takeover& t) {
    return t.cause == RangeDecision::Cause::Stalled;
  });
  ASSERT_NE(stall, takeovers.end());
  EXPECT_EQ(stall->range.start, stalledStart);
  EXPECT_EQ(stall->keptLength, kHeld);
  EXPECT_FALSE(stall->keptRequest);
}

// An archive of 96 MiB is cut into more ranges than any file fetched for no
// reader (71): stopped with every range begun, it resumes from its part
// files and its record, and no byte comes twice.
TEST_F(ArrivingPartsTest, AnArchiveInMoreRangesThanOtherFilesResumesFromItsPartFiles) {
  constexpr qint64 kBig = 96 * MiB + 7;
  constexpr qint64 kHeld = 300 * 1024;
  const auto byteAt = [](qint64 o) { return TestHttpServer::patternByte(o); };
  server.serve("/big.7z", {.byteAt = byteAt, .size = kBig, .etag = "\"v\"", .stallAfter = kHeld});
  http.MArrival = std::make_shared<ArrivingParts>(target(), kBig);
  startTransfer();
  // The last 64 KiB come whole; every other answer holds after kHeld bytes.
  ASSERT_TRUE(test::waitFor([&] { return server.stalled() == TMHttpGetResume::kMaxParts; }, std::chrono::seconds(20)));
  ASSERT_TRUE(test::waitFor([&] { return http.MBytesRecebidos() == 64 * 1024 + 6 * kHeld; }, std::chrono::seconds(20)));
  http.Stop();
  ASSERT_TRUE(finishTransfer());
  server.releaseStalls();
  const std::optional<PartRanges> recorded = ReadPartRecord(TMHttpGetResume::ValidatorFileName(target()), kBig,
                                                            QStringLiteral("\"v\""), TMHttpGetResume::kMaxPartFiles);
  ASSERT_TRUE(recorded);
  EXPECT_GT(recorded->size(), std::size_t(TMHttpGetResume::kMaxRanges));

  server.serve("/big.7z", {.byteAt = byteAt, .size = kBig, .etag = "\"v\""});
  http.MArrival = std::make_shared<ArrivingParts>(target(), kBig);
  ASSERT_TRUE(transfer());
  ASSERT_TRUE(http.Concluded());
  EXPECT_EQ(server.bytesServed(), kBig);
  const QByteArray got = test::Sandbox::read(target());
  ASSERT_EQ(got.size(), kBig);
  // Every range's first and last bytes, and a byte in every 4 KiB between.
  for (const PartRange& range : *recorded) {
    if (range.length == 0) continue;
    for (const qint64 at : {range.start, range.start + range.length - 1}) ASSERT_EQ(got[at], byteAt(at)) << "byte " << at;
  }
  for (qint64 at = 0; at < kBig; at += 4093) ASSERT_EQ(got[at], byteAt(at)) << "byte " << at;
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(ArrivingPartsTest, BytesOfAVersionTheServerNoLongerHasAreGivenUp) {
  const QByteArray old = TestHttpServer::pattern(kSize, 6);
  const QByteArray fresh = TestHttpServer::pattern(kSize, 7);
  auto next = std::make_shared<ServedFile>(ServedFile{.bytes = fresh, .etag = "\"new\""});
  server.serve("/big.7z", {.bytes = old, .etag = "\"old\"", .becomesOnGet = next});
  auto parts = std::make_shared<ArrivingParts>(target(), kSize);
  http.MArrival = parts;
  ASSERT_TRUE(transfer());
  EXPECT_EQ(test::Sandbox::read(target()), fresh);
  EXPECT_TRUE(parts->Abandoned());
  EXPECT_EQ(parts->AvailableAt(0), -1);
  EXPECT_EQ(read(*parts, 0, 10), QByteArray());
}

TEST_F(ArrivingPartsTest, AFileOfAnotherSizeThanExpectedIsFetchedAsAnyOther) {
  const QByteArray content = TestHttpServer::pattern(kSize, 8);
  server.serve("/big.7z", {.bytes = content, .etag = "\"a\""});
  auto parts = std::make_shared<ArrivingParts>(target(), kSize + 1);
  http.MArrival = parts;
  ASSERT_TRUE(transfer());
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(parts->Abandoned());
  std::vector<qint64> offsets = requestedOffsets();
  std::sort(offsets.begin(), offsets.end());
  // The plain table of six parts.
  for (const PartRange& range : FixedRanges(kSize, 6))
    EXPECT_TRUE(std::count(offsets.begin(), offsets.end(), range.start)) << range.start;
  EXPECT_FALSE(std::count(offsets.begin(), offsets.end(), kSize - kStreamTailBytes));
}

} // namespace
} // namespace solvane
