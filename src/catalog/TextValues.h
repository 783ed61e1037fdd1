#pragma once

#include "util/AppError.h"

#include <QString>

namespace solvane {

// Raised when a text that must hold a whole number does not.
class ConvertError : public AppError {
public:
  using AppError::AppError;
};

// Case maps and comparison on ASCII letters only; every other character is
// kept as it is. Catalogue, file-list and state-file names and values are
// converted and compared this way.
QString AsciiLower(const QString& text);
QString AsciiUpper(const QString& text);
bool SameTextAscii(const QString& a, const QString& b);

// A signed 64-bit decimal number: an optional "+" or "-" followed by at least
// one digit, nothing else (no blanks, no hexadecimal prefix). Throws
// ConvertError for anything else and for values outside the 64-bit range.
qint64 StrToInt64(const QString& text);

// The largest byte count a catalogue, file list or state file may give: no
// file of the product comes near it, and thousands of such figures still sum
// far below the 64-bit range.
constexpr qint64 kMaxSaneSize = qint64(1) << 40; // 1 TiB

// A byte count from outside: StrToInt64, and ConvertError beyond
// ±kMaxSaneSize too.
qint64 SizeFromText(const QString& text);
// Throws ConvertError when `bytes` lies beyond ±kMaxSaneSize.
void CheckSaneSize(qint64 bytes, const QString& text);

} // namespace solvane
