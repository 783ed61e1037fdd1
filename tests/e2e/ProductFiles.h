#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace solvane::e2e {

// What the tests need to know of a product folder's product.ini: which
// module folders an installation in a given language brings to the target.
struct ProductModule {
  QString name;
  bool selected = false;
  QStringList languages;                // upper case
  QMap<QString, QStringList> only;      // language -> files or folders ("/" at the end) of that language only
};

struct Product {
  QString root;                         // ends in "/"
  QString animation = QStringLiteral("brain.wmv");
  std::vector<ProductModule> modules;
};

Product ReadProduct(const QString& root);

// Installed path (relative to the target folder) -> the product file it must
// be a copy of, for an installation of the selected modules in `language`.
QMap<QString, QString> ExpectedInstallation(const Product& product, const QString& language);

// Every file below the folder, relative to it with "/" separators, sorted.
QStringList FilesBelow(const QString& folder);

// Byte-for-byte comparison, read in chunks so large files need no memory.
bool SameContent(const QString& a, const QString& b);

// Every folder ("path/" -> "folder") and file ("path" -> "<size> <sha-256>")
// below the folder, relative to it: two listings are equal when nothing was
// added, removed or changed.
QMap<QString, QString> TreeListing(const QString& folder);

// Inverts the lowest bit of one byte (the middle one when offset < 0), as a
// transfer error or a tampering mirror would; false when the file is empty
// or cannot be changed.
bool FlipByte(const QString& path, qint64 offset = -1);

} // namespace solvane::e2e
