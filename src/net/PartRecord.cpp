#include "net/PartRecord.h"

#include "net/PartFile.h"
#include "util/AppError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace solvane {

PartRanges FixedRanges(qint64 size, int parts) {
  PartRanges ranges(static_cast<std::size_t>(std::max(1, parts)));
  const qint64 segment = size / static_cast<qint64>(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ranges[i].start = segment * static_cast<qint64>(i);
    ranges[i].length = i + 1 == ranges.size() ? size - ranges[i].start : segment;
  }
  return ranges;
}

namespace {

bool Tiles(PartRanges ranges, qint64 size) {
  // A range given up whole before its first byte is empty and starts where
  // the range that took it over starts: the empty one goes first, so that
  // ranges with equal starts still follow each other end to start.
  std::sort(ranges.begin(), ranges.end(), [](const PartRange& a, const PartRange& b) {
    return a.start != b.start ? a.start < b.start : a.length < b.length;
  });
  qint64 next = 0;
  for (const PartRange& range : ranges) {
    if (range.start != next || range.length < 0) return false;
    next += range.length;
  }
  return next == size;
}

} // namespace

std::optional<PartRanges> ReadPartRecord(const QString& path, qint64 size, const QString& validator,
                                         int maxRanges) {
  QFile record(path);
  if (!record.open(QIODevice::ReadOnly)) return std::nullopt;
  const QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
  // size, validator, count, the ranges, and the empty rest after the last "\n"
  if (lines.size() < 4 || lines[0] != QString::number(size) || lines[1] != validator) return std::nullopt;
  bool ok = false;
  const int count = lines[2].toInt(&ok);
  if (!ok || count < 1 || count > maxRanges) return std::nullopt;
  if (lines.size() == 4 && lines[3].isEmpty()) return FixedRanges(size, count);
  if (lines.size() != count + 4 || !lines.last().isEmpty()) return std::nullopt;
  PartRanges ranges;
  for (int i = 0; i < count; ++i) {
    const QStringList words = lines[3 + i].split(QLatin1Char(' '));
    if (words.size() != 2) return std::nullopt;
    bool startOk = false, lengthOk = false;
    ranges.push_back({words[0].toLongLong(&startOk), words[1].toLongLong(&lengthOk)});
    if (!startOk || !lengthOk) return std::nullopt;
  }
  if (!Tiles(ranges, size)) return std::nullopt;
  return ranges;
}

void WritePartRecord(const QString& path, qint64 size, const QString& validator, const PartRanges& ranges) {
  QString text = QString::number(size) + QLatin1Char('\n') + validator + QLatin1Char('\n') +
                 QString::number(ranges.size()) + QLatin1Char('\n');
  for (const PartRange& range : ranges)
    text += QString::number(range.start) + QLatin1Char(' ') + QString::number(range.length) + QLatin1Char('\n');
  const QByteArray bytes = text.toUtf8();
  QSaveFile record(path);
  // Flushed before the commit: on a full drive the commit alone would put an
  // empty record in place of the old one.
  if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size() || !record.flush() ||
      !record.commit()) {
    const int error = errno;
    throw WriteError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + record.errorString(), error);
  }
}

} // namespace solvane
