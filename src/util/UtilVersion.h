#pragma once

#include <QString>

namespace solvane {

// True when the dotted version text `Candidate` is newer than `Current`. Both
// are read as four components (major, minor, release, build); a text with
// fewer repeats its last component, anything that is not a whole number reads
// as -1. Components are read as signed 64-bit numbers, saturating at the
// limits of that range, so values past 32 bits still compare by their size.
bool IsNewerVersion(const QString& Current, const QString& Candidate);

// The version that the build wrote into an executable as an ELF note, as
// "major.minor.release.build"; empty for a file without one or one that is
// not a readable ELF file.
QString GetFileVersion(const QString& FileName);

} // namespace solvane
