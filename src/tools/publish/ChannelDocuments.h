#pragma once

#include "tools/publish/ProductManifest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace solvane {

// A module of the catalogue with the sizes of its archives.
struct CatalogueModule {
  ModuleSpec spec;
  QMap<QString, qint64> archiveSizes; // language code -> bytes of <name>_win32_<lang>.7z
};

// "idxmodules.xml": UTF-8 without a byte-order mark, one MODULE element per
// module in the given order. The reader takes every value raw up to its
// closing tag and lets a module inherit what it omits, so every element is
// written, as a start and an end tag, with nothing around the value.
QByteArray CatalogueText(const QList<CatalogueModule>& modules);

// One entry of a module's file list.
struct FileListEntry {
  QString url;    // the file's archive: installed path + ".7z"
  qint64 size = 0; // bytes of that archive (what the download transfers)
  QString format; // "DB" for a file a repair never replaces, else "FILE"
  QString MD5;    // digest of the installed file, upper-case hexadecimal
};

// A module's file list: one "file" element per entry holding "url", "size",
// "format" and "MD5", every element present in every entry.
QByteArray FileListText(const QList<FileListEntry>& entries);

// "maintenance.xml": status "blocked" (with the reason, when given) or "open".
QByteArray MaintenanceText(bool blocked, const QString& reason);

// "installversion.xml": the bare version text, which the installer trims and
// compares with its own.
QByteArray InstallVersionText(const QString& version);

} // namespace solvane
