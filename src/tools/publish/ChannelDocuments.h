#pragma once

#include "tools/publish/ProductManifest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace solvane {

// A module of the catalogue with the sizes of its archives and, in a signed
// channel, the SHA-256 digests of its archives and file lists.
struct CatalogModule {
  ModuleSpec def;
  QMap<QString, qint64> archiveSizes;    // language code -> bytes of <name>_win32_<lang>.7z
  QMap<QString, qint64> unpackedSizes;   // language code -> bytes of the files that archive holds
  QMap<QString, QString> archiveSHA256;  // language code -> digest of that archive
  QMap<QString, QString> fileListSHA256; // language code -> digest of the module's file list
  QString iconSHA256;                    // digest of the module's served icon; empty when none
  QString iconPath;                      // the served icon, relative to the channel folder; empty when none
};

// "idxmodules.xml": UTF-8 without a byte-order mark, one MODULE element per
// module in the given order. The reader takes every value raw up to its
// closing tag and lets a module inherit what it omits, so every element is
// written, as a start and an end tag, with nothing around the value.
//
// Every channel adds elements that readers which do not know them skip:
// ANIMATION_UNPACKED (bytes of brain.wmv) first inside MODULES, when
// `animationUnpacked` is not negative, and per module and language
// WIN32_<lang>_UNPACKED (bytes of the files its archive holds) after
// WIN32_<lang>_SIZE, so the installer can tell before it fetches anything
// whether the disk holds the installation.
//
// A signed channel adds elements that readers which do not know them skip:
// ANIMATION_SHA256 (the digest of brain.wmv.7z) first inside MODULES, and per
// module and language WIN32_<lang>_SHA256 (its archive) and
// FILELIST_<lang>_SHA256 (its file list), after the sizes, then ICON_SHA256
// (the module's served icon, the same for every language). Each is written
// only when its digest is known (`animationSHA256` or `iconSHA256`
// non-empty, the module's maps holding the language). Every module carries
// ICON, the served icon's path, empty for a module without one.
//
// `signedTerms` (SignedTermsText: the sequence, expiry and key rotations of a
// signed channel) stands first inside MODULES, as written.
QByteArray CatalogText(const QList<CatalogModule>& modules, const QString& animationSHA256 = {},
                         qint64 animationUnpacked = -1, const QByteArray& signedTerms = {});

// One entry of a module's file list.
struct FileListEntry {
  QString url;    // the file's archive: installed path + ".7z"
  qint64 size = 0; // bytes of that archive (what the download transfers)
  QString format; // "DB" for a file a repair never replaces, else "FILE"
  QString MD5;    // digest of the installed file, upper-case hexadecimal
  QString SHA256; // in a signed channel: digest of the archive at `url`; else empty
};

// A module's file list: one "file" element per entry holding "url", "size",
// "format" and "MD5", every element present in every entry, and "SHA256"
// after them in the entries that have one.
QByteArray FileListText(const QList<FileListEntry>& entries);

// The name of the catalogue's detached signature, beside it.
inline QString CatalogSignatureFileName() { return QStringLiteral("idxmodules.xml.sig"); }

// "maintenance.xml": status "blocked" (with the reason, when given) or "open".
QByteArray MaintenanceText(bool blocked, const QString& reason);

// "installversion.xml": the bare version text, which the installer trims and
// compares with its own.
QByteArray InstallVersionText(const QString& version);

} // namespace solvane
