#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace solvane {

// One module as the product's manifest describes it. Its files are the tree
// of the product folder's sub-folder named like the module, laid out as they
// lie below the installer's target folder.
struct ModuleSpec {
  QString name;          // lower-case ASCII letters, digits, "_" and "-"
  QString group;         // upper-cased; "AVATARS" marks an assistant character
  QStringList languages; // two-letter codes, upper case, manifest order
  QString dependences;   // as written
  QString platforms;     // as written
  bool selected = true;
  bool installation = true;
  QMap<QString, QString> captions; // language code -> display title
  QMap<QString, QString> infos;    // language code -> description (HTML)
  // Language code -> paths in the module's tree (a file, or a folder ending
  // in "/") whose files go to that language's archive only. Files named by no
  // language go to every language's archive.
  QMap<QString, QStringList> only;
  QStringList dbFiles; // files listed with the format "DB": a repair never replaces them
  int line = 0;        // of the section header, for messages
};

struct ProductManifest {
  QString version;   // installer version the channel asks for; may be empty
  QString animation; // the animation video, relative to the product folder
  QList<ModuleSpec> modules; // catalogue order
};

// The manifest's file name inside a product folder.
inline QString ManifestFileName() { return QStringLiteral("product.ini"); }

// Reads the manifest text (format in the publisher's --help). Throws
// PublishError naming `origin` and the line for anything it cannot accept:
// unknown sections or keys, a module name that is not lower-case, a language
// code that is not two letters, a missing caption or description for one of
// a module's languages, a text holding a tag that would end its element in
// the catalogue early, a version that is not four numbers.
ProductManifest ParseProductManifest(const QString& text, const QString& origin);

// Reads productDir + "product.ini" (UTF-8). Throws PublishError.
ProductManifest LoadProductManifest(const QString& productDir);

// True for four dot-separated decimal numbers ("2.2026.12.22").
bool IsFourPartVersion(const QString& version);

} // namespace solvane
