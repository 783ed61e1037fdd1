#pragma once

#include "net/HttpConnection.h"

#include <QString>

namespace solvane {

// What a part asked for with one ranged GET.
struct RangeAsk {
  qint64 offset = 0;     // the first byte asked for, in the remote file
  qint64 fileSize = 0;   // the size of the remote file, from the probe
  QString validator;     // the version the part file belongs to; empty when none is known yet
  bool singlePart = false;  // the only range of its file: the whole file in a 200 answer will do
};

// What the head of an answer means for the part that asked.
enum class RangeAnswer {
  Ranged,        // 206 for the asked bytes of this version: written from the part file's end
  WholeFile,     // 200 with the whole file of this version: written over from byte 0
  NotFound,      // 404 or 410
  Refused,       // not the file's own bytes, or not the bytes asked for: a failed attempt
  Changed,       // another version of the file than the probe's (validator, size or total)
  RangeIgnored,  // the whole file to one of several ranges
};

// Judges an answer's status, Content-Range, validator and length against
// what was asked: only the file's own bytes of the probed version, from the
// asked offset, may reach a part file.
RangeAnswer ClassifyRangeAnswer(const HttpResponseHead& head, const RangeAsk& asked);

} // namespace solvane
