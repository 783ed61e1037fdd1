#pragma once

#include <QByteArray>
#include <QString>

namespace solvane {

// Windows-1252, the single-byte code page that stands in for the system's ANSI
// code page. Decoding maps every byte to one character (the five bytes the code
// page leaves undefined map to the C1 control of the same value), so a decode
// followed by an encode gives back the same bytes.
QString DecodeCp1252(const QByteArray& bytes);

// Characters outside the code page become "?".
QByteArray EncodeCp1252(const QString& text);

} // namespace solvane
