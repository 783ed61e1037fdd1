/*
 * Works out from a product folder what an installation must leave in the target, and lets tests
 * compare or damage files on disk. ReadProduct parses product.ini into a Product;
 * ExpectedInstallation then walks the folders of its selected modules through FilesBelow and maps
 * installed paths to their sources. The functions share no state beyond the Product passed along,
 * whose root ends in a slash so that paths can be joined by plain concatenation.
 */
#include "e2e/ProductFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace solvane::e2e {
namespace {

// Empty items are dropped, so "a, ,b," gives a and b, and an empty "languages" value leaves a
// module that no language installs.
QStringList SplitList(const QString& value) {
  QStringList items;
  for (const QString& item : value.split(u',')) {
    const QString trimmed = item.trimmed();
    if (!trimmed.isEmpty()) items << trimmed;
  }
  return items;
}

bool Covers(const QString& entry, const QString& path) {
  return entry.endsWith(u'/') ? path.startsWith(entry) : path == entry;
}

} // namespace

Product ReadProduct(const QString& root) {
  Product product;
  product.root = QDir(root).absolutePath() + u'/';
  QFile file(product.root + "product.ini");
  if (!file.open(QIODevice::ReadOnly)) return product;
  ProductModule* module = nullptr;
  bool inProduct = false;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      const QStringList words = line.mid(1, line.size() - 2).split(u' ', Qt::SkipEmptyParts);
      inProduct = words.value(0).compare(u"product", Qt::CaseInsensitive) == 0;
      // Keys of a section that is not a module must not land in the module before it.
      module = nullptr;
      if (words.size() == 2 && words[0].compare(u"module", Qt::CaseInsensitive) == 0) {
        product.modules.push_back({words[1], false, {"EN", "PT", "ES"}, {}});
        // The pointer is taken anew after each push_back, which may move the vector's elements.
        module = &product.modules.back();
      }
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed().toLower();
    const QString value = line.mid(equals + 1).trimmed();
    if (inProduct && key == u"animation") product.animation = value;
    if (module == nullptr) continue;
    if (key == u"selected") module->selected = value.compare(u"true", Qt::CaseInsensitive) == 0;
    else if (key == u"languages") module->languages = SplitList(value.toUpper());
    else if (key.startsWith(u"only.")) module->only.insert(key.mid(5).toUpper(), SplitList(value));
  }
  return product;
}

QMap<QString, QString> ExpectedInstallation(const Product& product, const QString& language) {
  QMap<QString, QString> expected;
  expected.insert(QStringLiteral("brain.wmv"), product.root + product.animation);
  for (const ProductModule& module : product.modules) {
    if (!module.selected || !module.languages.contains(language)) continue;
    const QString folder = product.root + module.name + u'/';
    for (const QString& path : FilesBelow(folder)) {
      // A file named for some language only is installed in that language.
      bool ownLanguage = false;
      bool otherLanguage = false;
      for (auto it = module.only.cbegin(); it != module.only.cend(); ++it) {
        const bool covered =
            std::any_of(it->cbegin(), it->cend(), [&](const QString& entry) { return Covers(entry, path); });
        (it.key() == language ? ownLanguage : otherLanguage) |= covered;
      }
      // With "only.EN = a.txt" and "only.PT = a.txt,docs/", an EN run gets a.txt, since its own
      // entry outweighs the other, but not docs/x.txt; a file no entry covers goes to every
      // language of the module.
      if (ownLanguage || !otherLanguage) expected.insert(path, folder + path);
    }
  }
  return expected;
}

QStringList FilesBelow(const QString& folder) {
  QStringList files;
  const QDir base(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << base.relativeFilePath(it.next());
  files.sort();
  return files;
}

bool SameContent(const QString& a, const QString& b) {
  QFile fa(a);
  QFile fb(b);
  // Equal sizes are required first, because the loop below watches only the end of the first file.
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
  constexpr qint64 kChunk = 1 << 20;
  while (!fa.atEnd()) {
    if (fa.read(kChunk) != fb.read(kChunk)) return false;
  }
  return true;
}

QMap<QString, QString> TreeListing(const QString& folder) {
  QMap<QString, QString> listing;
  const QDir base(folder);
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isDir()) {
      // The slash keeps a folder distinct from a file of the same name, and empty folders show up
      // too.
      listing.insert(base.relativeFilePath(path) + u'/', QStringLiteral("folder"));
      continue;
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
      listing.insert(base.relativeFilePath(path), QStringLiteral("unreadable"));
      continue;
    }
    listing.insert(base.relativeFilePath(path),
                   QString::number(info.size()) + u' ' + QString::fromLatin1(hash.result().toHex()));
  }
  return listing;
}

bool FlipByte(const QString& path, qint64 offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite) || file.size() == 0) return false;
  const qint64 at = offset < 0 ? file.size() / 2 : offset;
  char byte = 0;
  // Reading moves the position on by one, so the second seek is needed to overwrite the byte just
  // read. An offset at or past the end fails in getChar, before anything is written.
  if (!file.seek(at) || !file.getChar(&byte) || !file.seek(at)) return false;
  return file.putChar(static_cast<char>(byte ^ 1));
}

} // namespace solvane::e2e
