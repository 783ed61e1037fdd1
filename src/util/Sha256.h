#pragma once

#include <QByteArray>
#include <QString>

namespace solvane {

// SHA-256 digests as 64 lower-case hexadecimal digits, the form the signed
// catalogue and file lists carry.
QString BytesSHA256(const QByteArray& bytes);

// The digest of a file's contents, read in pieces; empty when the file
// cannot be opened or read.
QString FileSHA256(const QString& path);

// Whether `digest` names exactly the same value as `expected` (case ignored).
// An empty `expected` never matches: a file without a digest cannot pass.
bool SameSHA256(const QString& digest, const QString& expected);

} // namespace solvane
