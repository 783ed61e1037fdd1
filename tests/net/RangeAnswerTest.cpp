// How a part judges the head of an answer, and how it writes an answer into
// its part file while the range may be cut: no server.
#include "net/RangeAnswer.h"
#include "net/RangeWriter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace solvane {
namespace {

using test::Sandbox;

// The defaults describe an answer that names nothing: no range, no version, no encoding, and -1
// for a length that was not told. A row spells out just the headers its verdict depends on.
HttpResponseHead Head(long status, const char* contentRange = "", qint64 length = -1, const char* etag = "",
                      const char* encoding = "") {
  HttpResponseHead head;
  head.StatusCode = status;
  head.ContentRange = QString::fromLatin1(contentRange);
  head.ContentLength = length;
  head.ETag = QString::fromLatin1(etag);
  head.ContentEncoding = QString::fromLatin1(encoding);
  return head;
}

// Rows with two reasons at once pin the order of the checks. A 404 naming version "w" is still
// NotFound, so the status comes before the version; a 200 with version "w" and no length is
// Changed, so the version comes before the length.
TEST(RangeAnswer, AnAnswerHeadIsJudgedAgainstTheAskedRange) {
  // Asked: bytes from 100 of a file of 1000, version "v", one of several ranges.
  const RangeAsk ranged{100, 1000, QStringLiteral("\"v\""), false};
  // The only range of its file can be served by a 200 with all 1000 bytes; the same answer to one
  // of several ranges is RangeIgnored.
  const RangeAsk single{0, 1000, QStringLiteral("\"v\""), true};
  // With no validator known yet, the answer's version has nothing to differ from: "w" passes here
  // but is Changed for the other two.
  const RangeAsk unknownVersion{100, 1000, QString(), false};
  const struct {
    std::string name;
    HttpResponseHead head;
    RangeAsk asked;
    RangeAnswer expected;
  } rows[] = {
      {"206 for the asked bytes", Head(206, "bytes 100-199/1000", 100, "\"v\""), ranged, RangeAnswer::Ranged},
      {"206 without a validator", Head(206, "bytes 100-199/1000"), ranged, RangeAnswer::Ranged},
      {"206 naming a version where none is known yet", Head(206, "bytes 100-199/1000", 100, "\"w\""),
       unknownVersion, RangeAnswer::Ranged},
      {"Content-Range in other case and spacing", Head(206, "  BYTES 100-199/1000 "), ranged, RangeAnswer::Ranged},
      {"404", Head(404, "", -1, "\"w\""), ranged, RangeAnswer::NotFound},
      {"410", Head(410), single, RangeAnswer::NotFound},
      {"500", Head(500), ranged, RangeAnswer::Refused},
      {"a redirect that was not followed", Head(302), ranged, RangeAnswer::Refused},
      {"206 encoded", Head(206, "bytes 100-199/1000", 100, "\"v\"", "gzip"), ranged, RangeAnswer::Refused},
      {"200 encoded", Head(200, "", 1000, "\"v\"", "br"), single, RangeAnswer::Refused},
      {"identity is no encoding", Head(206, "bytes 100-199/1000", 100, "", "identity"), ranged,
       RangeAnswer::Ranged},
      {"another version", Head(206, "bytes 100-199/1000", 100, "\"w\""), ranged, RangeAnswer::Changed},
      {"another version is told before a bad length", Head(200, "", -1, "\"w\""), single, RangeAnswer::Changed},
      {"206 without Content-Range", Head(206), ranged, RangeAnswer::Refused},
      {"Content-Range without a total", Head(206, "bytes 100-199"), ranged, RangeAnswer::Refused},
      {"Content-Range of another unit", Head(206, "items 100-199/1000"), ranged, RangeAnswer::Refused},
      {"Content-Range from another offset", Head(206, "bytes 0-199/1000"), ranged, RangeAnswer::Refused},
      {"Content-Range with another total", Head(206, "bytes 100-199/1001"), ranged, RangeAnswer::Changed},
      {"Content-Range with an unknown total", Head(206, "bytes 100-199/*"), ranged, RangeAnswer::Changed},
      {"200 with the whole file to the only range", Head(200, "", 1000, "\"v\""), single, RangeAnswer::WholeFile},
      {"200 with the whole file to one of several", Head(200, "", 1000), ranged, RangeAnswer::RangeIgnored},
      {"200 of another size", Head(200, "", 999), single, RangeAnswer::Changed},
      {"200 without a length", Head(200), single, RangeAnswer::Refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ClassifyRangeAnswer(row.head, row.asked), row.expected);
  }
}

// The order of the members matters: partFile is built from sandbox and writer from stored, so each
// must be declared after what it uses. The writer is then also destroyed before the counter and
// the folder.
class RangeWriterTest : public ::testing::Test {
protected:
  Sandbox sandbox;
  QString partFile = sandbox.file(QStringLiteral("f.A00"));
  std::atomic<qint64> stored{0};
  RangeWriter writer{stored};
};

TEST_F(RangeWriterTest, AnAnswerIsWrittenFromThePartFilesEndAndNeverPastTheRange) {
  sandbox.write(QStringLiteral("f.A00"), "abc");
  // The range is 10 bytes long and 3 of them are already in the part file, so the next byte
  // written is the fourth.
  writer.Reset(10, 3);
  EXPECT_EQ(writer.Begin(partFile), 3);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(writer.Ask(100), 10);  // within the range
  writer.Accept(false);
  EXPECT_TRUE(writer.Write("defg", 4));
  EXPECT_EQ(writer.Received(), 7);
  // Cut to 8 while the request asks for all ten: the answer ends with the
  // range's last byte, the rest of the piece is never written.
  EXPECT_EQ(writer.ShrinkTo(8, false), 8);
  // Seven bytes are held and the range now ends at 8, so just "h" fits. False tells the caller to
  // stop reading, although the range is complete and nothing failed.
  EXPECT_FALSE(writer.Write("hij", 3));
  EXPECT_TRUE(writer.Completed());
  EXPECT_TRUE(writer.CutAndDone());
  // The count is up to date without a call to Store, because the Write that completed the range
  // has brought it there.
  EXPECT_EQ(stored, 8);
  writer.Close();
  EXPECT_EQ(Sandbox::read(partFile), QByteArray("abcdefgh"));
}

// The counterpart of the cut range above: the request ends where the range ends, so the last Write
// returns true and CutAndDone stays false. The answer has no surplus bytes to break off.
TEST_F(RangeWriterTest, AnAnswerThatEndsWithTheRangeIsReadToItsEnd) {
  writer.Reset(4, 0);
  writer.Begin(partFile);
  EXPECT_EQ(writer.Ask(4), 4);
  writer.Accept(false);
  EXPECT_TRUE(writer.Write("wxyz", 4));
  EXPECT_TRUE(writer.Completed());
  EXPECT_FALSE(writer.CutAndDone());
}

// The lower bound of a shrink depends on the flag: with it the range cannot end before byte 60,
// which the request asks for, without it not before byte 10, which is received. ShrinkTo returns
// the length that really applies, and callers must use that one.
TEST_F(RangeWriterTest, AShrinkKeepsWhatWasReceivedAndWithKeepRequestWhatIsAsked) {
  writer.Reset(100, 0);
  writer.Begin(partFile);
  EXPECT_EQ(writer.Ask(60), 60);
  writer.Accept(false);
  writer.Write("0123456789", 10);
  EXPECT_EQ(writer.ShrinkTo(30, true), 60);  // the running request is kept
  EXPECT_EQ(writer.ShrinkTo(0, false), 10);  // never below what was received
  EXPECT_EQ(writer.ShrinkTo(50, false), 10);  // a range never grows
  EXPECT_EQ(writer.Length(), 10);
}

TEST_F(RangeWriterTest, APartFileLongerThanItsRangeStartsAgainAndTheWholeFileWritesOverFromZero) {
  sandbox.write(QStringLiteral("f.A00"), "0123456789ABC");
  writer.Reset(10, 10);
  // The file holds 13 bytes for a range of 10, so its content cannot belong to this range; Begin
  // empties it and starts at 0, whatever Reset was told.
  EXPECT_EQ(writer.Begin(partFile), 0);
  EXPECT_EQ(writer.Received(), 0);
  writer.Close();
  EXPECT_EQ(Sandbox::read(partFile), QByteArray());

  sandbox.write(QStringLiteral("f.A00"), "abcd");
  writer.Reset(10, 4);
  EXPECT_EQ(writer.Begin(partFile), 4);
  writer.Ask(10);
  // True marks an answer with the whole file, which begins at byte 0 and not at byte 4 where the
  // part file ends, so the write position goes back to the start.
  writer.Accept(true);
  EXPECT_EQ(writer.Received(), 0);
  writer.Write("ab", 2);
  writer.Store(true);
  // Bytes written over the old ones are not new: what the file holds stays.
  EXPECT_EQ(stored, 4);
  // These four bytes fill positions 2 to 5: two replace old bytes and two are new, which takes the
  // count from 4 to 6.
  writer.Write("cdef", 4);
  writer.Store(true);
  EXPECT_EQ(stored, 6);
  writer.Close();
  EXPECT_EQ(Sandbox::read(partFile), QByteArray("abcdef"));
}

} // namespace
} // namespace solvane
