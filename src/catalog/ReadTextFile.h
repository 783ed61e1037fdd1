#pragma once

#include <QString>

namespace solvane {

// The whole text of a local file as lines, each followed by CR LF (the last
// one too). A byte-order mark selects UTF-8 or UTF-16 (LE or BE); without one
// every byte is one Windows-1252 character. Throws FileReadError
// (catalog/TSAXParser.h) when the file cannot be opened or read.
QString ReadTextFile(const QString& FileName);

// The bytes of a local file, unchanged. Throws FileReadError like ReadTextFile.
QByteArray ReadFileBytes(const QString& FileName);

// The text ReadTextFile gives for a file holding `bytes`.
QString TextFromFileBytes(const QByteArray& bytes);

} // namespace solvane
