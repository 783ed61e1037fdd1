#pragma once

#include <QString>

namespace solvane {

// Whether another program holds the file so that it must not be written now.
// False when no file is at Path (a folder counts as no file). True when the
// file cannot be opened for reading and writing, or when another open file
// description holds an exclusive lock (flock) on it. Takes no lock that could
// outlast the call: a shared probe, released at once.
bool IsFileInUse(const QString& Path);

} // namespace solvane
