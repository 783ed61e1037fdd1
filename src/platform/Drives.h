#pragma once

#include <QStringList>

namespace solvane {

// The places a user can install into, as root paths ending in "/": the home
// folder first, then every mounted, writable, real file system. The target
// folder is such a root + "solvane/".
QStringList GetDrives();

} // namespace solvane
