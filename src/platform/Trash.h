#pragma once

#include <QString>

namespace solvane {

// Moves a file or folder (with everything in it) to the user's trash
// (freedesktop.org trash), silently. A trailing "/" is allowed. False when the
// path is missing, when the move fails and, without trying, for a path of more
// than 254 characters.
bool DeleteFolder(const QString& Path);

} // namespace solvane
