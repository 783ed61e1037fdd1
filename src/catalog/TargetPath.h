#pragma once

#include "util/AppError.h"

#include <QString>

namespace solvane {

// Guards for paths that come from outside (catalogue, file lists) and are put
// below the target folder. A relative path may use "/" or "\" between its
// parts; empty and "." parts name nothing and are ignored.

// True when `relative` names something inside the target folder: at least
// one part, no ".." part, not absolute ("/" or "\" first) and no drive
// prefix ("C:"), no zero character. A path that names the target folder
// itself is not inside.
bool IsInsideTarget(const QString& relative);

// True when an entry of a download list may be fetched and unpacked: both
// the archive (`FileName`) and the file it installs (FileName without any
// ".7z", in any letter case) are inside the target folder.
bool EntryStaysInside(const QString& FileName);

// A path from outside that would leave the target folder.
class UnsafePathError : public AppError {
public:
  using AppError::AppError;
};

// The log line for a path refused because it would leave the target folder
// (or name no file or folder inside it).
QString RefusedPathMessage(const QString& path);

} // namespace solvane
