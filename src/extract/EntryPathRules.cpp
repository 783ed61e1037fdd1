/*
 * Judges an archive's inner paths by their text alone, without looking at the disk. All three
 * checks work on the list Steps returns, so "a//./b" and "a/b" are treated alike.
 */
#include "extract/EntryPathRules.h"

#include <QList>

namespace solvane {

namespace {

// Named components of a relative path; "" and "." carry no step.
QList<QByteArray> Steps(const QByteArray& path) {
  QList<QByteArray> steps;
  for (const QByteArray& part : path.split('/'))
    if (!part.isEmpty() && part != ".") steps.append(part);
  return steps;
}

} // namespace

bool EntryPathStaysInside(const QByteArray& path) {
  if (path.isEmpty() || path.startsWith('/')) return false;
  const QList<QByteArray> steps = Steps(path);
  if (steps.isEmpty()) return false;
  return !steps.contains("..");
}

bool LinkStaysInside(const QByteArray& linkPath, const QByteArray& target) {
  if (!EntryPathStaysInside(linkPath)) return false;
  if (target.isEmpty() || target.startsWith('/')) return false;

  // A link "bin/lib/x" has two folders above it, so "../../y" just reaches the root and
  // "../../../y" is refused.
  const qsizetype linkDepth = Steps(linkPath).size() - 1; // folders above the link
  qsizetype ups = 0;
  bool named = false;
  for (const QByteArray& step : Steps(target)) {
    if (step == "..") {
      if (named) return false;
      ++ups;
    } else {
      named = true;
    }
  }
  return ups <= linkDepth;
}

QByteArray ReservedPathHit(const QByteArray& path, const QList<QByteArray>& reserved) {
  // Turns "./data//log" into "data/log"; the slash added in the test below keeps "data/logs" from
  // matching the entry "data/log".
  const QByteArray landing = Steps(path).join('/');
  for (const QByteArray& entry : reserved)
    if (landing == entry || landing.startsWith(entry + '/')) return entry;
  return QByteArray();
}

} // namespace solvane
