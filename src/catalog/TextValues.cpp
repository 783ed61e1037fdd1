/*
 * Maps and compares letters in ASCII only, and turns decimal text into numbers, throwing
 * ConvertError on bad input. SizeFromText parses first, then applies the size limit.
 */
#include "catalog/TextValues.h"

#include <limits>

namespace solvane {

QString AsciiLower(const QString& text) {
  QString result = text;
  for (QChar& c : result)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  return result;
}

QString AsciiUpper(const QString& text) {
  QString result = text;
  for (QChar& c : result)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  return result;
}

bool SameTextAscii(const QString& a, const QString& b) {
  return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

qint64 StrToInt64(const QString& text) {
  const auto fail = [&text]() -> qint64 {
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  };
  qsizetype i = 0;
  const bool negative = !text.isEmpty() && text.at(0) == u'-';
  if (!text.isEmpty() && (text.at(0) == u'-' || text.at(0) == u'+')) i = 1;
  // Empty text or a lone sign has no digit left to read.
  if (i >= text.size()) return fail();

  // Accumulate towards the negative side, whose range is one larger.
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  qint64 value = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c < u'0' || c > u'9') return fail();
    const int digit = c.unicode() - u'0';
    // Tested before multiplying, so the step below cannot overflow. Division rounds toward zero:
    // at -922337203685477580 a digit 8 still fits and gives kMin, while a 9 fails.
    if (value < (kMin + digit) / 10) return fail();
    value = value * 10 - digit;
  }
  if (!negative) {
    // kMin has no positive counterpart, so 9223372036854775808 is accepted only with a minus sign.
    if (value == kMin) return fail();
    value = -value;
  }
  return value;
}

void CheckSaneSize(qint64 bytes, const QString& text) {
  // Exactly kMaxSaneSize passes in either direction, so negative counts are not refused here.
  if (bytes > kMaxSaneSize || bytes < -kMaxSaneSize)
    throw ConvertError(QStringLiteral("'%1' is not a plausible size: more than %2 bytes").arg(text).arg(kMaxSaneSize));
}

qint64 SizeFromText(const QString& text) {
  const qint64 bytes = StrToInt64(text);
  CheckSaneSize(bytes, text);
  return bytes;
}

} // namespace solvane
