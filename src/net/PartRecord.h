#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace solvane {

// One range of a segmented download: the bytes [start, start + length) of the
// remote file, held from their first byte in the part file of the same index.
struct PartRange {
  qint64 start = 0;
  qint64 length = 0;
  bool operator==(const PartRange&) const = default;
};
using PartRanges = std::vector<PartRange>;

// The fixed table of `parts` equal ranges (the last takes the remainder).
PartRanges FixedRanges(qint64 size, int parts);

// The record beside the part files names the remote file (size and validator)
// and the ranges its part files were cut for:
//   size \n validator \n count \n then one "start length" line per range.
// A record without range lines stands for the fixed table of `count` parts.
// Ranges in a record always tile the file; a part file never holds more than
// its range, because a range is shortened in memory (so that its connection
// stops there) before the record names the shorter range.
//
// Reads the record at `path`; nullopt when it is missing, unreadable, for
// another size or validator, or its ranges do not tile the file.
std::optional<PartRanges> ReadPartRecord(const QString& path, qint64 size, const QString& validator,
                                         int maxRanges);
// Replaces the record at `path` in one rename, so that a kill at any moment
// leaves either the old or the new one. Throws AppError.
void WritePartRecord(const QString& path, qint64 size, const QString& validator, const PartRanges& ranges);

} // namespace solvane
