#pragma once

#include "tools/publish/CatalogueTerms.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace solvane {

struct PublishOptions {
  QString productDir; // holds product.ini and one folder per module
  QString outDir;     // the server's root: maintenance.xml and the channel folders
  QString channel = QStringLiteral("release");
  QString mediaDir;   // also write an installation media folder here; empty for none
  bool blocked = false; // maintenance.xml says "blocked"
  QString reason;       // with `blocked`: the reason written beside it
  QString version;      // installer version asked for; empty: the manifest's, else fallbackVersion
  QString fallbackVersion; // the publisher's own build; a newer channel version is warned about
  int level = 6; // LZMA2 level, 0 to 9
  int jobs = 0;  // archives built at once; below 1: one per processor, at most 4
  // PEM text of the publisher's Ed25519 private key; empty publishes an
  // unsigned channel. With a key the catalogue and the file lists carry the
  // SHA-256 of everything the installer fetches, and the catalogue's detached
  // signature lies beside it as idxmodules.xml.sig.
  QByteArray privateKey;
  // With a key: the sequence, expiry and key rotations the catalogue carries
  // (ChooseSignedTerms); `terms.today` empty means today, UTC.
  TermsChoice terms;
};

// What a publish did, as full paths, each list sorted.
struct PublishReport {
  QStringList written;   // new or changed files
  QStringList unchanged; // files that already held the right bytes
  QStringList removed;   // stale files deleted from the channel's folders
  QString version;       // the installer version the channel asks for
  QStringList warnings;  // what the channel gets wrong without being refused (ProductWarnings)
};

// Called with one line per written or removed file, from worker threads but
// never from two at once.
using PublishProgress = std::function<void(const QString& line)>;

// Builds a channel from a product folder:
//   OUT/maintenance.xml
//   OUT/<channel>/install/  installversion.xml, idxmodules.xml, brain.wmv.7z,
//                           <name>_win32_<lang>.7z per module and language, icons
//   OUT/<channel>/update/   installversion.xml, idxmodules.xml, brain.wmv.7z, icons,
//                           <installed path>.7z per file, and per module and
//                           language the file list <module folder><name>_win32_<lang>.xml
//   MEDIA/                  everything of install/ and update/ together
// A signed channel also has idxmodules.xml.sig wherever idxmodules.xml lies.
// The manifest, every product path and the output layout are checked before
// anything is written. Files that already hold the right bytes are left
// alone, and files of earlier publishes that no longer belong are deleted
// from install/ and update/ (never from the media folder, which also holds
// the installer). Throws PublishError.
PublishReport Publish(const PublishOptions& options, const PublishProgress& progress = {});

} // namespace solvane
