// The small readers the catalogue, the plans and the state file share: local
// text files, whole numbers, and the guard on paths below the target folder.
#include "catalog/ReadTextFile.h"
#include "catalog/TSAXParser.h"
#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"

#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane {
namespace {

// An empty file gives empty text, while any other content ends with CR LF even when its last line
// had no line end. A lone CR counts as a line end too, so "c\rd" becomes two lines.
TEST(ReadTextFileTest, LinesEachEndWithCrLfAndAMarkSelectsTheEncoding) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QString text;
  };
  // Byte arrays holding zero bytes pass their length, because construction from a plain literal
  // would stop at the first zero. The UTF-16 LE literal is split after \xFE since a following "a"
  // would be read as another hex digit of the escape.
  const Case cases[] = {
      {"empty", "", ""},
      {"line ends of every kind", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
      {"last line end kept once", "a\r\n", "a\r\n"},
      {"blank lines kept", "\r\n\r\nx", "\r\n\r\nx\r\n"},
      {"no mark: Windows-1252", "\xE9\x80", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\r\n")},
      {"UTF-8 mark", "\xEF\xBB\xBF\xC3\xA9", QString::fromUtf8("\xC3\xA9\r\n")},
      {"UTF-16 LE mark", QByteArray("\xFF\xFE" "a\0\n\0b\0", 8), "a\r\nb\r\n"},
      {"UTF-16 BE mark", QByteArray("\xFE\xFF\0a", 4), "a\r\n"},
      {"zero bytes stay", QByteArray("a\0b", 3), QString(QStringLiteral("a") + QChar(0) + "b\r\n")},
  };
  test::Sandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadTextFile(sandbox.write("file.txt", c.bytes)), c.text);
  }
  EXPECT_THROW(ReadTextFile(sandbox.file("missing.txt")), FileReadError);
  // A path that exists but is a folder must throw like a missing file, not read as empty text.
  EXPECT_THROW(ReadTextFile(sandbox.path()), FileReadError);
}

TEST(StrToInt64Test, WholeDecimalNumbersOnly) {
  EXPECT_EQ(StrToInt64("0"), 0);
  EXPECT_EQ(StrToInt64("-17"), -17);
  EXPECT_EQ(StrToInt64("+17"), 17);
  EXPECT_EQ(StrToInt64("000123"), 123);
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<qint64>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<qint64>::min());
  // The last three lie outside the 64-bit range, the first of them by just one, and must throw
  // instead of wrapping or being clamped.
  for (const char* bad : {"", "-", "+", " 1", "1 ", "1.5", "1,5", "0x10", "$10", "1e3", "--1",
                          "9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt64(bad), ConvertError);
  }
  // Unicode classes this character as a decimal digit, so a check based on that class would let it
  // through.
  EXPECT_THROW(StrToInt64(QString::fromUtf8("\xD9\xA3")), ConvertError); // an Arabic-Indic digit
}

// The limit itself, 1099511627776 or 2^40, is still accepted and one more is refused, with the
// same bound for negative values.
TEST(SizeFromTextTest, SizesBeyondOneTebibyteAreRefused) {
  EXPECT_EQ(SizeFromText("0"), 0);
  EXPECT_EQ(SizeFromText("1099511627776"), kMaxSaneSize);
  EXPECT_EQ(SizeFromText("-1099511627776"), -kMaxSaneSize);
  for (const char* bad : {"1099511627777", "-1099511627777", "9223372036854775807", "-9223372036854775808", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SizeFromText(bad), ConvertError);
  }
}

TEST(TargetPathTest, OnlyPathsThatStayInside) {
  // Only a component that is exactly two dots climbs, so "..a", "a.." and "..." count as ordinary
  // names.
  for (const char* inside : {"a", "a/b.dll", "a\\b.dll", "./a", "a/./b", "a//b", "..a", "a..", "...", "a/..b"}) {
    SCOPED_TRACE(inside);
    EXPECT_TRUE(IsInsideTarget(inside));
  }
  // Paths that resolve to the target folder itself, such as "." and "a/..", are refused along with
  // those that leave it. Backslashes separate components as slashes do, and "c:x" is refused
  // although no separator follows the drive.
  for (const char* outside : {"", ".", "./", "//", "..", "../a", "a/../../b", "a\\..\\..\\b", "a/..", "/etc/passwd",
                              "\\windows", "C:\\x", "c:x", "\\\\server\\share\\x"}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(IsInsideTarget(outside));
  }
  EXPECT_FALSE(IsInsideTarget(QStringLiteral("a") + QChar(0) + "/b"));
}

// The accented letter keeps its case in both directions, so two names differing only there do not
// compare equal.
TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(AsciiLower(QString::fromUtf8("AbC\xC3\x89Z")), QString::fromUtf8("abc\xC3\x89z"));
  EXPECT_EQ(AsciiUpper(QString::fromUtf8("aBc\xC3\xA9z")), QString::fromUtf8("ABC\xC3\xA9Z"));
  EXPECT_TRUE(SameTextAscii("Module", "MODULE"));
  EXPECT_FALSE(SameTextAscii(QString::fromUtf8("\xC3\xA9"), QString::fromUtf8("\xC3\x89")));
  EXPECT_FALSE(SameTextAscii("MODULE", "MODULES"));
}

} // namespace
} // namespace solvane
