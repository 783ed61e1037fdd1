#pragma once

#include <QList>
#include <QString>

namespace solvane {

// One "key = value" line of an INI text, with its line number for messages.
struct IniValue {
  QString key;   // trimmed and lower-cased: keys ignore letter case
  QString value; // the rest of the line after "=", trimmed; nothing else is interpreted
  int line = 0;
};

// One "[header]" and the values below it, in file order.
struct IniSection {
  QString header; // the text between the brackets, trimmed
  QList<IniValue> values;
  int line = 0;
};

// Parses an INI text: "[header]" lines open sections, "key = value" lines
// belong to the section above them, lines starting with "#" or ";" and blank
// lines are ignored. A value keeps every character after the "=" (HTML with
// ";" or "=" included) except surrounding blanks. Sections and keys stay in
// file order. Throws PublishError naming `origin` and the line for a value
// outside any section, a line that is neither, or a key given twice in one
// section (letter case aside).
QList<IniSection> ParseIni(const QString& text, const QString& origin);

} // namespace solvane
