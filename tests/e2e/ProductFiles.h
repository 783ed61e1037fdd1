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

} // namespace solvane::e2e
