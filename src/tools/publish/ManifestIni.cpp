/*
 * Turns INI text into a list of sections in one pass over the lines. Each header and value carries
 * its 1-based line number, so callers can still point at the right line after parsing. The first
 * malformed line throws, so a caller gets the whole text or nothing.
 */
#include "tools/publish/ManifestIni.h"

#include "tools/publish/PublishError.h"

#include <QSet>

namespace solvane {
namespace {

[[noreturn]] void Fail(const QString& origin, int line, const QString& what) {
  throw PublishError(QStringLiteral("%1, line %2: %3").arg(origin).arg(line).arg(what));
}

} // namespace

QList<IniSection> ParseIni(const QString& text, const QString& origin) {
  QList<IniSection> sections;
  QSet<QString> keysOfSection;
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;

    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) Fail(origin, lineNumber, QStringLiteral("a section header must end with \"]\""));
      sections.append({line.mid(1, line.size() - 2).trimmed(), {}, lineNumber});
      // Keys are unique per section only. A repeated header opens another section instead of
      // extending the earlier one.
      keysOfSection.clear();
      continue;
    }

    const qsizetype equals = line.indexOf(u'=');
    // Zero is refused as well as -1, because "= x" has no key.
    if (equals <= 0) Fail(origin, lineNumber, QStringLiteral("expected \"key = value\": %1").arg(line));
    if (sections.isEmpty()) Fail(origin, lineNumber, QStringLiteral("a value before the first section"));
    const QString key = line.left(equals).trimmed().toLower();
    if (keysOfSection.contains(key)) Fail(origin, lineNumber, QStringLiteral("\"%1\" is given twice").arg(key));
    keysOfSection.insert(key);
    sections.last().values.append({key, line.mid(equals + 1).trimmed(), lineNumber});
  }
  return sections;
}

} // namespace solvane
