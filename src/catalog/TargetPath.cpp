/*
 * Judges from the text alone, without touching the disk, whether a relative path stays below the
 * target folder.
 */
#include "catalog/TargetPath.h"

#include <QRegularExpression>

namespace solvane {

bool IsInsideTarget(const QString& relative) {
  if (relative.startsWith(u'/') || relative.startsWith(u'\\')) return false;
  // A zero character would cut the path short where the system reads it.
  if (relative.contains(QChar(0))) return false;
  if (relative.size() >= 2 && relative.at(1) == u':' && relative.at(0).isLetter()) return false;

  static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
  qsizetype named = 0;
  for (const QString& part : relative.split(kSeparators)) {
    if (part == u"..") return false;
    // Empty and "." parts are not counted, so "./" ends with zero names and is refused.
    if (!part.isEmpty() && part != u".") ++named;
  }
  return named > 0;
}

bool EntryStaysInside(const QString& FileName) {
  QString installed = FileName;
  // Removing ".7z" can create a ".." part: "a/..7z./b" passes as written but becomes "a/../b", so
  // both forms are tested.
  installed.remove(QStringLiteral(".7z"), Qt::CaseInsensitive);
  return IsInsideTarget(FileName) && IsInsideTarget(installed);
}

QString RefusedPathMessage(const QString& path) {
  return QStringLiteral("Refused unsafe path (outside the target folder): ") + path;
}

} // namespace solvane
