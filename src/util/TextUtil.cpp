/*
 * Text helpers for pattern replacement, case mapping, a numeric check and byte sizes. Two separate
 * case maps are at work: ReplacePatterns compares copies made with Qt's full Unicode mapping,
 * while the public Latin functions go through MapLatin and its small table. FormatByteSize picks
 * the unit and leaves the digits to FormatTwoDecimals.
 */
#include "util/TextUtil.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace solvane {
namespace {

// Upper-cases each UTF-16 unit (or surrogate pair) on its own with the simple
// case mapping, so the copy keeps the length and every position of the
// original ("ß" stays "ß" instead of becoming "SS").
QString UpperCaseSameLength(const QString& text) {
  QString result = text;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar unit = result.at(i);
    if (unit.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
      const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(unit, result.at(i + 1)));
      // A capital that fits in one unit would shorten the text, so such a pair stays as it is.
      if (QChar::requiresSurrogates(upper)) {
        result[i] = QChar(QChar::highSurrogate(upper));
        result[i + 1] = QChar(QChar::lowSurrogate(upper));
      }
      ++i;
    } else if (!unit.isSurrogate()) {
      // Lone surrogates never get here and are copied unchanged.
      const char32_t upper = QChar::toUpper(char32_t(unit.unicode()));
      if (!QChar::requiresSurrogates(upper)) result[i] = QChar(char16_t(upper));
    }
  }
  return result;
}

// The Latin-1 pairs that the case maps exchange, as (lower, upper) codes.
constexpr char16_t LatinPairs[][2] = {
    {0xE0, 0xC0}, {0xE1, 0xC1}, {0xE2, 0xC2}, {0xE3, 0xC3}, {0xE4, 0xC4}, {0xE7, 0xC7}, {0xE8, 0xC8},
    {0xE9, 0xC9}, {0xEA, 0xCA}, {0xEB, 0xCB}, {0xEC, 0xCC}, {0xED, 0xCD}, {0xEF, 0xCF}, {0xF1, 0xD1},
    {0xF2, 0xD2}, {0xF3, 0xD3}, {0xF4, 0xD4}, {0xF5, 0xD5}, {0xF9, 0xD9}, {0xFA, 0xDA}, {0xFC, 0xDC},
};

char16_t MapLatin(char16_t c, bool toUpper) {
  if (toUpper && c >= u'a' && c <= u'z') return char16_t(c - u'a' + u'A');
  if (!toUpper && c >= u'A' && c <= u'Z') return char16_t(c - u'A' + u'a');
  for (const auto& pair : LatinPairs) {
    // toUpper selects the column to search and the opposite one to return: 0xE4 gives 0xC4 when
    // true, and 0xC4 gives 0xE4 when false.
    if (c == pair[toUpper ? 0 : 1]) return pair[toUpper ? 1 : 0];
  }
  return c;
}

QString MapLatinText(const QString& text, bool toUpper) {
  QString result = text;
  for (QChar& c : result) c = QChar(MapLatin(c.unicode(), toUpper));
  return result;
}

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsSeparator(QChar c) { return c == u'.' || c == u','; }

// "#.##": two decimals at most, trailing zeros and a lone leading zero dropped.
QString FormatTwoDecimals(double value) {
  // Works on the magnitude and adds the sign last. 0.5 goes from "0.50" through "0.5" to ".5"; 100
  // goes from "100.00" to "100." and then "100", the point keeping the whole part's zeros from
  // being chopped.
  QString digits = QString::number(std::fabs(value), 'f', 2);
  while (digits.endsWith(u'0')) digits.chop(1);
  if (digits.endsWith(u'.')) digits.chop(1);
  if (digits.isEmpty()) digits = QStringLiteral("0");
  if (digits.startsWith(QLatin1String("0."))) digits.remove(0, 1);
  // Leaves before the sign is added, so -0.001 reads "0" and not "-0".
  if (digits == u"0") return digits;
  digits.replace(u'.', QLocale::system().decimalPoint());
  return value < 0 ? u'-' + digits : digits;
}

} // namespace

QString ReplacePatterns(const QString& S, const QStringList& OldPattern, const QStringList& NewPattern,
                        bool CaseSensitive) {
  // Checked first because the loop below indexes both lists with the same i.
  if (OldPattern.size() != NewPattern.size())
    throw PatternListError(QStringLiteral("The number of Old Patterns and New Patterns must be identical."));

  QString result = S;
  const auto comparisonCopy = [CaseSensitive](const QString& text) {
    return CaseSensitive ? text : UpperCaseSameLength(text);
  };
  for (qsizetype i = 0; i < OldPattern.size(); ++i) {
    const QString& oldText = OldPattern.at(i);
    const QString& newText = NewPattern.at(i);
    if (oldText.isEmpty()) continue;
    // Positions found in the upper-cased copy are used to cut `result`, which works only because
    // the copy has the same length.
    const QString searchFor = comparisonCopy(oldText);
    QString searchIn = comparisonCopy(result);
    // For "ab" to "abcd" the step is 3, so the search resumes at the inserted "d". What is left of
    // the inserted text is then shorter than the old pattern, so the loop ends even when the new
    // text contains the old one: "a" to "aa" steps over both letters.
    const qsizetype step = std::max<qsizetype>(1, newText.size() - oldText.size() + 1);
    qsizetype p = searchIn.indexOf(searchFor, 0, Qt::CaseSensitive);
    while (p >= 0) {
      result = result.left(p) + newText + result.mid(p + oldText.size());
      // Rebuilt after each replacement, since the old copy's positions no longer fit.
      searchIn = comparisonCopy(result);
      p = searchIn.indexOf(searchFor, p + step, Qt::CaseSensitive);
    }
  }
  return result;
}

QString UpperCaseLatin(const QString& S) { return MapLatinText(S, true); }

QString LowerCaseLatin(const QString& S) { return MapLatinText(S, false); }

QString CapitalizeName(const QString& S) {
  if (S.isEmpty()) return S;
  return UpperCaseLatin(S.left(1)) + LowerCaseLatin(S.mid(1));
}

bool IsNumeric(const QString& S) {
  if (S.isEmpty()) return false;
  const QChar first = S.at(0);
  if (!IsAsciiDigit(first) && first != u'-' && !IsSeparator(first)) return false;
  // A leading separator uses up the only one allowed: ".5" passes, ".5," does not.
  bool separatorSeen = IsSeparator(first);
  for (qsizetype i = 1; i < S.size(); ++i) {
    const QChar c = S.at(i);
    if (IsAsciiDigit(c)) continue;
    // Also turns down a "-" after the first character; "1.234,5" fails here at the comma.
    if (separatorSeen || !IsSeparator(c)) return false;
    separatorSeen = true;
  }
  return true;
}

QString FormatByteSize(double Bytes) {
  constexpr double KB = 1024.0;
  constexpr double MB = KB * 1024.0;
  constexpr double GB = MB * 1024.0;
  constexpr double TB = GB * 1024.0;
  // The comparisons are strict, so exactly 1024 reads "1024 bytes" while 1536 reads "1.5 KB" (with
  // a point as the locale's separator). Negative counts fall through to bytes.
  if (Bytes > TB) return FormatTwoDecimals(Bytes / TB) + QStringLiteral(" TB");
  if (Bytes > GB) return FormatTwoDecimals(Bytes / GB) + QStringLiteral(" GB");
  if (Bytes > MB) return FormatTwoDecimals(Bytes / MB) + QStringLiteral(" MB");
  if (Bytes > KB) return FormatTwoDecimals(Bytes / KB) + QStringLiteral(" KB");
  return FormatTwoDecimals(Bytes) + QStringLiteral(" bytes");
}

} // namespace solvane
