#pragma once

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

// The log line for a path refused because it would leave the target folder
// (or name no file or folder inside it).
QString RefusedPathMessage(const QString& path);

} // namespace solvane
