#pragma once

#include <QByteArray>
#include <QList>

namespace solvane {

// Rules that keep an archive's items inside the folder they are unpacked into.
// Paths are the archive's inner paths in the locale's encoding, "/"-separated.

// True when an item may be written at this inner path: not empty, not
// absolute, and without a ".." component.
bool EntryPathStaysInside(const QByteArray& path);

// True when a symbolic link stored at inner path `linkPath` and pointing to
// `target` resolves inside the archive's root. The target must be relative,
// and every ".." must come before the first named component: "../lib/x" is
// accepted when the link lies deep enough, "a/../x" is not, because "a" may
// itself be a link and the text alone cannot say where it leads.
bool LinkStaysInside(const QByteArray& linkPath, const QByteArray& target);

// The entry of `reserved` (normalised inner paths) an item at inner path
// `path` would be written at or below, once "." and empty components are
// dropped; empty when it touches none.
QByteArray ReservedPathHit(const QByteArray& path, const QList<QByteArray>& reserved);

} // namespace solvane
