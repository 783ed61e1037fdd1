#pragma once

#include <QString>

namespace solvane {

// The MD5 digest of a file's content as 32 upper-case hexadecimal digits,
// "Invalid file path" when the file cannot be opened, "Invalid hash" when it
// cannot be read to the end. Runs in constant memory.
QString FileMD5(const QString& FileName);

} // namespace solvane
