/*
 * Checks the text helpers with tables of inputs and exact results: pattern replacement, upper and
 * lower case, number recognition and byte sizes. Several of them follow narrower rules than Qt's
 * own functions, and the tables fix these differences. The case functions know ASCII and 21
 * accented pairs, and CapitalizeName gives results that agree with that set. Just the decimal mark
 * in byte sizes depends on the system's locale.
 */
#include "support/QStringPrinter.h"
#include "util/TextUtil.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

namespace solvane {
namespace {

// The two lists are paired by index: the first old pattern is replaced by the first new one, and
// so on.
struct ReplaceCase {
  const char* name;
  QString text;
  QStringList oldPatterns;
  QStringList newPatterns;
  bool caseSensitive;
  QString expected;
};

TEST(ReplacePatterns, ReplacesAsTheResumeRuleDescribes) {
  // In "abb" the first match gives "xab", and the search goes on at index 1, inside the inserted
  // text, so "ab" matches again and gives "xxa". In "aaa" removing the first letter leaves "aa",
  // the search goes on at index 1, and one "a" survives. A longer new text that contains the
  // pattern must not match again, or replacing would not end. Upper-casing "ß" to "SS" would shift
  // later positions, so comparing must keep the length.
  const ReplaceCase cases[] = {
      {"placeholders ignoring case", "%A%%A%", {"%a%"}, {"x"}, false, "xx"},
      {"placeholders case-sensitive", "%A%%A%", {"%a%"}, {"x"}, true, "%A%%A%"},
      {"match inside the inserted tail", "abb", {"ab"}, {"xa"}, true, "xxa"},
      {"pairs work on earlier results", "abc", {"a", "x"}, {"x", "y"}, true, "ybc"},
      {"new text containing the old pattern", "<p>%FILELIST%</p>", {"%filelist%"}, {"a%FILELIST%b"}, false,
       "<p>a%FILELIST%b</p>"},
      {"shrinking replacement resumes one further", "aaa", {"a"}, {""}, true, "a"},
      {"empty old pattern replaces nothing", "abc", {""}, {"x"}, false, "abc"},
      {"no lists", "abc", {}, {}, false, "abc"},
      {"sharp s keeps positions aligned", QString::fromUtf8("Straße %x% ß%X%"), {"%X%"}, {"1"}, false,
       QString::fromUtf8("Straße 1 ß1")},
      {"accented letters compare upper-cased", QString::fromUtf8("x%é%y"), {QString::fromUtf8("%É%")}, {"1"},
       false, "x1y"},
      {"report template", "<td>%INSTALL_REPORT%</td><td>%install_report%</td>", {"%INSTALL_REPORT%"}, {"ok"},
       false, "<td>ok</td><td>ok</td>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplacePatterns(c.text, c.oldPatterns, c.newPatterns, c.caseSensitive), c.expected);
  }
}

TEST(ReplacePatterns, ListsOfDifferentLengthRaise) {
  // Written with try and catch because the text of the exception is checked, not just its type.
  try {
    ReplacePatterns("abc", {"a", "b"}, {"x"}, false);
    FAIL() << "no exception";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "The number of Old Patterns and New Patterns must be identical.");
  }
}

TEST(LatinCase, ExchangesExactlyTheTwentyOnePairsAndAscii) {
  const QString lower = QString::fromUtf8("àáâãäçèéêëìíïñòóôõùúü") + "abcdefghijklmnopqrstuvwxyz";
  const QString upper = QString::fromUtf8("ÀÁÂÃÄÇÈÉÊËÌÍÏÑÒÓÔÕÙÚÜ") + "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(UpperCaseLatin(lower), upper);
  EXPECT_EQ(LowerCaseLatin(upper), lower);
  // Text already in the wanted case must come back unchanged.
  EXPECT_EQ(UpperCaseLatin(upper), upper);
  EXPECT_EQ(LowerCaseLatin(lower), lower);

  const QString untouched = QString::fromUtf8("îûöÎÛÖåÅæÆøØýÝÿðÐþÞßœŒ0123456789 -_.,;!?€\u0130\u0131");
  EXPECT_EQ(UpperCaseLatin(untouched), untouched);
  EXPECT_EQ(LowerCaseLatin(untouched), untouched);
}

TEST(CapitalizeName, UpperFirstLowerRest) {
  // "öL" becomes "öl": "ö" is not among the known pairs and stays small, while the rest is still
  // lowered.
  const struct {
    QString in, out;
  } cases[] = {
      {QString::fromUtf8("éCLAIR"), QString::fromUtf8("Éclair")},
      {QString::fromUtf8("ÜBER"), QString::fromUtf8("Über")},
      {QString::fromUtf8("öL"), QString::fromUtf8("öl")},
      {"", ""},
      {"a", "A"},
      {"aGENT sDK", "Agent sdk"},
      {QString::fromUtf8("ÇÃO"), QString::fromUtf8("Ção")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(CapitalizeName(c.in), c.out);
  }
}

TEST(IsNumeric, FollowsTheSeparatorRule) {
  // Allowed are one leading minus, ASCII digits and at most one separator, point or comma. No
  // digit is required, so "-" and "." pass, and a caller cannot count on a true result converting
  // to a number.
  const struct {
    QString text;
    bool numeric;
  } cases[] = {
      {"-12", true},  {"12.5", true},     {"12,5", true}, {",5", true},  {"-", true},   {".", true},
      {"0", true},    {"-.5", true},      {"12.", true},  {"-0012", true},
      {"", false},    {"1.000,5", false}, {"+1", false},  {"1e3", false}, {"12a", false}, {"1-2", false},
      {"--", false},  {".,", false},      {" 1", false},  {"1 ", false}, {"..", false},
      {QString::fromUtf8("١٢"), false}, // Arabic-Indic digits are not digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(IsNumeric(c.text), c.numeric);
  }
}

TEST(FormatByteSize, UnitsChangeOnlyAboveTheirThreshold) {
  // Taken from the system so that the expected texts hold under any locale.
  const QString sep = QLocale::system().decimalPoint();
  const double KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
  // A unit changes only above its threshold: 1024 stays in bytes and 1025 becomes "1 KB", as
  // 1.00098 is rounded to two decimals. Rounding can also reach the threshold: MB - 1 is 1023.999
  // KB and shows as "1024 KB". A value below 1 has no leading zero, and TB is the last unit, so
  // 1536 TB stays as it is.
  const struct {
    double bytes;
    QString text;
  } cases[] = {
      {0, "0 bytes"},
      {0.5, sep + "5 bytes"},
      {1, "1 bytes"},
      {2.5, "2" + sep + "5 bytes"},
      {3.14159, "3" + sep + "14 bytes"},
      {1024, "1024 bytes"},
      {1025, "1 KB"},
      {1536, "1" + sep + "5 KB"},
      {MB - 1, "1024 KB"},
      {MB, "1024 KB"},
      {MB + 1, "1 MB"},
      {1.75 * MB, "1" + sep + "75 MB"},
      {GB, "1024 MB"},
      {GB + 1, "1 GB"},
      {1.25 * GB, "1" + sep + "25 GB"},
      {TB, "1024 GB"},
      {TB + 1, "1 TB"},
      {1536 * TB, "1536 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatByteSize(c.bytes), c.text);
  }
}

} // namespace
} // namespace solvane
