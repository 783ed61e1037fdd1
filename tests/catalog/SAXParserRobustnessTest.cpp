// The scanner must end on any text, however broken, and keep its positions
// inside the text. Each loop below is bounded by the text's length: a scanner
// that stopped moving forward would fail the bound instead of hanging.
#include "catalog/TSAXParser.h"

#include "support/Sandbox.h"
#include "util/Cp1252.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace solvane {
namespace {

constexpr qsizetype kHuge = 10 * 1024 * 1024;

// Totals of one bounded scan; ended stays false when the bound ran out or a failure stopped the
// loop.
struct ScanStats {
  qsizetype parts = 0;
  qsizetype partChars = 0;
  bool ended = false;
};

// Scans at most length + 2 times, checking every part on the way.
ScanStats ScanBounded(TSAXParser& parser, bool readContent) {
  const qsizetype length = parser.XML().size();
  ScanStats stats;
  // At most length + 1 parts are allowed, and one more call is needed to see Scan return false.
  for (qsizetype i = 0; i < length + 2; ++i) {
    if (!parser.Scan()) {
      stats.ended = true;
      break;
    }
    ++stats.parts;
    stats.partChars += parser.CurTag().size();
    EXPECT_FALSE(parser.CurTag().isEmpty());
    EXPECT_GE(parser.Ini, 0);
    EXPECT_LE(parser.Ini, length);
    EXPECT_GE(parser.CurStart(), 0);
    EXPECT_LE(parser.CurStart(), length);
    (void)parser.CurPartType();
    (void)parser.AttrValue("a");
    (void)parser.AttrCount();
    // Content is read in the middle of the scan to show that it does not disturb the positions.
    // The 10 MiB tests turn it off.
    if (readContent && parser.CurPartType() == TPartType::ptStartTag) (void)parser.CurContent();
    // Stops at the first failure instead of reporting one for each of millions of parts.
    // HasFailure covers the whole test, so after a failed case later scans also stop after one
    // part.
    if (::testing::Test::HasFailure()) break;
  }
  return stats;
}

void ExpectScansToTheEnd(TSAXParser& parser, bool readContent) {
  const qsizetype length = parser.XML().size();
  const ScanStats stats = ScanBounded(parser, readContent);
  EXPECT_TRUE(stats.ended) << "Scan did not end within " << length + 2 << " calls";
  EXPECT_LE(stats.parts, length + 1);
  // Text before an unterminated "<" may come out a second time inside the
  // whole text, never more.
  EXPECT_LE(stats.partChars, 2 * length);
  // Asks again after the end: Scan must go on returning false.
  EXPECT_FALSE(parser.Scan());
}

QByteArray RandomBytes(std::mt19937& rng, qsizetype size, const QByteArray& alphabet = {}) {
  QByteArray bytes(size, Qt::Uninitialized);
  std::uniform_int_distribution<int> anyByte(0, 255);
  // Both bounds are inclusive, hence size - 1. An empty alphabet gets 0 to 0, as an upper bound of
  // -1 would be invalid.
  std::uniform_int_distribution<int> pick(0, alphabet.isEmpty() ? 0 : int(alphabet.size()) - 1);
  for (char& b : bytes) b = alphabet.isEmpty() ? char(anyByte(rng)) : alphabet[pick(rng)];
  return bytes;
}

TEST(SAXParserRobustness, BrokenSmallTextsEnd) {
  const QString cases[] = {
      "<", "<<<<", ">", ">>>>", "</", "<!", "/>", "=\"", "<a", "<a b=\"", "</a", "<a>b</a",
      "<a><<<>>></a>", QString(QChar(0)) + "<a>" + QChar(0), "\xff\xfe<\x01>", "<\n>", "   \t\r\n",
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    TSAXParser parser;
    parser.setXML(text);
    ExpectScansToTheEnd(parser, true);
  }
}

TEST(SAXParserRobustness, RandomTextsEnd) {
  // A fixed seed repeats the same texts on each run with the same standard library; the
  // distributions may differ between libraries.
  std::mt19937 rng(20261222);
  const QByteArray markup = "<>/!?= \"a\n\tx";
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Sizes run from 1 to 2094 bytes. Odd rounds draw from markup characters, which form tags far
    // more often than the arbitrary bytes of even rounds.
    const QByteArray bytes = RandomBytes(rng, 1 + round * 7, round % 2 ? markup : QByteArray());
    TSAXParser parser;
    parser.setXML(DecodeCp1252(bytes));
    ExpectScansToTheEnd(parser, true);

    parser.setXML(DecodeCp1252(bytes));
    (void)parser.Scan();
    // Skips from wherever the first Scan stopped, even if that part was no start tag.
    parser.SkipElement("a");
    EXPECT_LE(ScanBounded(parser, false).parts, parser.XML().size() + 1);
  }
}

TEST(SAXParserRobustness, HugeTextsScanToTheEnd) {
  std::mt19937 rng(7);
  // The repeated tag text has 8 characters, so kHuge / 8 copies again make exactly kHuge, with
  // three parts in each copy.
  const struct {
    const char* label;
    QString text;
  } cases[] = {
      {"only '<'", QString(kHuge, u'<')},
      {"only '>'", QString(kHuge, u'>')},
      {"no markup", QString(kHuge, u'x')},
      {"blanks then an unterminated tag", QString(kHuge, u' ') + "<a"},
      {"one unterminated tag", "<a " + QString(kHuge, u'b')},
      {"many small tags", QString("<a>t</a>").repeated(kHuge / 8)},
      {"random bytes", DecodeCp1252(RandomBytes(rng, kHuge))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TSAXParser parser;
    parser.setXML(c.text);
    ExpectScansToTheEnd(parser, false);
  }
}

TEST(SAXParserRobustness, HugeBinaryFileLoadsAndScans) {
  test::Sandbox sandbox;
  std::mt19937 rng(11);
  // The leading mark makes the loader read the rest as UTF-8, which random bytes mostly are not.
  const QString path = sandbox.write("binary.xml", "\xEF\xBB\xBF" + RandomBytes(rng, kHuge));
  TSAXParser parser;
  parser.LoadFromFile(path);
  ASSERT_FALSE(parser.XML().isEmpty());
  ExpectScansToTheEnd(parser, false);
}

TEST(SAXParserRobustness, PositionsSetByTheCallerStayInsideTheText) {
  // The text has 8 characters, so these lie before it, around the closing tag, and past its end.
  // Adding to the largest value would overflow.
  const qsizetype positions[] = {-1, -1000, 3, 4, 5, 1000, std::numeric_limits<qsizetype>::max()};
  for (const qsizetype position : positions) {
    SCOPED_TRACE(position);
    TSAXParser parser;
    parser.setXML("<a>x</a>");
    parser.Fim = position;
    (void)parser.CurContent();
    ExpectScansToTheEnd(parser, true);
  }
}

} // namespace
} // namespace solvane
