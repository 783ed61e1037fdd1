/*
 * Turns the head of an answer to a ranged GET into one verdict. Status and encoding are judged
 * first, then the validator, then the sizes; the first check that fails decides, and only a 206
 * has its Content-Range parsed.
 */
#include "net/RangeAnswer.h"

#include <QRegularExpression>

#include <optional>

namespace solvane {

namespace {

struct ContentRangeValue {
  qint64 first = -1;
  qint64 total = -1;  // -1 for "*"
};

// A "bytes first-last/total" Content-Range; nullopt when the value is not of
// that form.
std::optional<ContentRangeValue> ParseContentRange(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(value);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  ContentRangeValue range;
  range.first = match.captured(1).toLongLong(&ok);
  // The pattern lets through any number of digits, so a value beyond 64 bits is caught only here.
  if (!ok) return std::nullopt;
  if (match.captured(3) != QLatin1String("*")) {
    range.total = match.captured(3).toLongLong(&ok);
    if (!ok) return std::nullopt;
  }
  return range;
}

} // namespace

RangeAnswer ClassifyRangeAnswer(const HttpResponseHead& head, const RangeAsk& asked) {
  const long status = head.StatusCode;
  if (status == 404 || status == 410) return RangeAnswer::NotFound;
  if (head.Encoded() || (status != 200 && status != 206)) return RangeAnswer::Refused;
  // A validator missing on either side proves nothing, so the checks below then decide alone.
  if (!asked.validator.isEmpty() && !head.Validator().isEmpty() && head.Validator() != asked.validator)
    return RangeAnswer::Changed;
  if (status == 200) {
    if (head.ContentLength < 0) return RangeAnswer::Refused;
    if (head.ContentLength != asked.fileSize) return RangeAnswer::Changed;
    return asked.singlePart ? RangeAnswer::WholeFile : RangeAnswer::RangeIgnored;
  }
  const std::optional<ContentRangeValue> range = ParseContentRange(head.ContentRange);
  // For offset 500 of 1000 bytes, "bytes 500-999/1000" ends as Ranged and "bytes 0-999/1000" as
  // Refused.
  if (!range || range->first != asked.offset) return RangeAnswer::Refused;
  if (range->total != asked.fileSize) return RangeAnswer::Changed;
  return RangeAnswer::Ranged;
}

} // namespace solvane
