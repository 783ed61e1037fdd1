#pragma once

#include "util/FileUtil.h"

#include <QString>

namespace solvane {

// Writes Text to Path as WriteTextFile does (lines each followed by CR LF, the
// encoding's byte-order mark first, the old file replaced by a rename) unless
// another program holds the file (IsFileInUse): then nothing is written and the
// result is false. A write error of a file that is not in use raises
// FileWriteError to the caller.
bool SaveTextFile(const QString& Path, const QString& Text, TextEncoding Encoding);

// SaveTextFile in UTF-8.
bool SaveTextFileUTF8(const QString& Path, const QString& Text);

} // namespace solvane
