/*
 * Reads a product's manifest and checks it strictly, so that later steps can rely on its values.
 * The file's text goes through ParseIni, and each resulting section is handed to the reader for
 * its kind, which fills the product or one module. The first problem throws with the origin and
 * mostly a line number, so no partly filled manifest is returned. Whether the paths it names exist
 * is not checked here.
 */
#include "tools/publish/ProductManifest.h"

#include "tools/publish/ManifestIni.h"
#include "tools/publish/PublishError.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace solvane {
namespace {

// Serves both as the languages of a module that lists none and as the full set of accepted codes.
const QStringList kDefaultLanguages{QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")};

[[noreturn]] void Fail(const QString& origin, int line, const QString& what) {
  throw PublishError(QStringLiteral("%1, line %2: %3").arg(origin).arg(line).arg(what));
}

// Empty items are dropped, so "a, ,b," gives a and b, and a blank value gives an empty list.
// Whether an empty list is an error is left to the caller.
QStringList SplitList(const QString& value) {
  QStringList items;
  for (const QString& item : value.split(u',')) {
    const QString trimmed = item.trimmed();
    if (!trimmed.isEmpty()) items.append(trimmed);
  }
  return items;
}

// Only the documented words: "yes" or "1" might read as true to a person but
// be meant otherwise by another tool, so they are refused rather than guessed.
bool ParseBool(const QString& value, bool& result) {
  // Letter case is ignored, so "True" passes. On refusal `result` keeps its former value.
  const QString v = value.toLower();
  if (v == u"true") {
    result = true;
    return true;
  }
  if (v == u"false") {
    result = false;
    return true;
  }
  return false;
}

bool IsLanguageCode(const QString& code) { return kDefaultLanguages.contains(code.toUpper()); }

// Catalogue values are read up to their closing tag and never unescaped, so a
// one-line value must hold no "<" at all.
void CheckPlainValue(const QString& origin, const IniValue& v) {
  if (v.value.contains(u'<'))
    Fail(origin, v.line, QStringLiteral("\"%1\" may not contain \"<\": the catalogue stores it unescaped").arg(v.key));
}

// A caption or description sits in a child element named by its language
// inside CAPTIONS or INFO; the reader takes everything up to the first
// closing tag of that child and walks the parts up to the container's end, so
// a tag named like a language or a container would cut the text short.
void CheckCatalogText(const QString& origin, const IniValue& v, const QStringList& languages) {
  // All the default codes are checked, even for a module published in one language only.
  QStringList names = kDefaultLanguages + languages;
  names << QStringLiteral("CAPTIONS") << QStringLiteral("INFO") << QStringLiteral("MODULE");
  // The lookahead demands that the name ends there: "<es>" and "</Info>" match, "<estimate>" does
  // not. The "$" also catches a tag cut off by the end of the value, such as "<en".
  const QRegularExpression tag(QStringLiteral("</?\\s*(%1)(?=[\\s/>]|$)").arg(names.join(u'|')),
                               QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = tag.match(v.value);
  if (m.hasMatch())
    Fail(origin, v.line,
         QStringLiteral("\"%1\" holds the tag \"%2\", which would end its element in the catalogue early")
             .arg(v.key, m.captured(0)));
}

// "caption.en" -> ("caption", "EN"); a key without a dot gives an empty code.
std::pair<QString, QString> SplitLanguageKey(const QString& key) {
  // Only the first dot splits, so "caption.en.x" gives the code "EN.X", which no module can list.
  // "caption." gives an empty code and is later refused as an unknown key.
  const qsizetype dot = key.indexOf(u'.');
  if (dot < 0) return {key, QString()};
  return {key.left(dot), key.mid(dot + 1).toUpper()};
}

// ParseIni has already refused repeated keys, so no value here can overwrite another from the same
// section. Leaving out the version keeps it empty, whereas a version key with a blank value is
// refused.
void ReadProductSection(const QString& origin, const IniSection& section, ProductManifest& product) {
  for (const IniValue& v : section.values) {
    if (v.key == u"version") {
      if (!IsFourPartVersion(v.value))
        Fail(origin, v.line, QStringLiteral("version must be four dot-separated numbers: %1").arg(v.value));
      product.version = v.value;
    } else if (v.key == u"animation") {
      if (v.value.isEmpty()) Fail(origin, v.line, QStringLiteral("animation names no file"));
      product.animation = v.value;
    } else {
      Fail(origin, v.line, QStringLiteral("unknown key \"%1\" in [product]").arg(v.key));
    }
  }
}

// Goes over the values twice, because "languages" may stand below the texts that depend on it.
// Errors about a value give its own line; errors about something absent can only give the line of
// the header.
ModuleSpec ReadModuleSection(const QString& origin, const IniSection& section, const QString& name) {
  static const QRegularExpression kName(QStringLiteral("^[a-z0-9][a-z0-9_-]*$"));
  if (!kName.match(name).hasMatch())
    Fail(origin, section.line,
         QStringLiteral("module name \"%1\" must be lower-case letters, digits, \"_\" or \"-\" (it names folders "
                        "and server paths, which the installer lower-cases)")
             .arg(name));

  ModuleSpec module;
  module.name = name;
  module.line = section.line;
  module.languages = kDefaultLanguages;

  // Languages first: the texts are checked against them.
  for (const IniValue& v : section.values) {
    if (v.key != u"languages") continue;
    // The key replaces the default languages instead of adding to them.
    module.languages.clear();
    for (const QString& code : SplitList(v.value)) {
      if (!IsLanguageCode(code))
        Fail(origin, v.line,
             QStringLiteral("\"%1\" is not a language the installer offers (EN, PT or ES)").arg(code));
      // "pt, EN, PT" becomes PT, EN: the first mention sets the order and repeats are dropped.
      if (!module.languages.contains(code.toUpper())) module.languages.append(code.toUpper());
    }
    if (module.languages.isEmpty()) Fail(origin, v.line, QStringLiteral("module %1 lists no language").arg(name));
  }

  for (const IniValue& v : section.values) {
    const auto [field, code] = SplitLanguageKey(v.key);
    if (!code.isEmpty()) {
      // The language is tested before the field name, so an unlisted code is reported even when
      // the field is unknown too.
      if (!module.languages.contains(code))
        Fail(origin, v.line, QStringLiteral("\"%1\" is for a language module %2 does not list").arg(v.key, name));
      if (field == u"caption" || field == u"info") {
        CheckCatalogText(origin, v, module.languages);
        (field == u"caption" ? module.captions : module.infos).insert(code, v.value);
      } else if (field == u"only") {
        // The paths are stored as written; PlanModule later compares them with the files in the
        // folder.
        module.only.insert(code, SplitList(v.value));
      } else {
        Fail(origin, v.line, QStringLiteral("unknown key \"%1\" in [module %2]").arg(v.key, name));
      }
      continue;
    }
    // The first pass has dealt with this key; without the skip it would end up in the unknown-key
    // branch.
    if (v.key == u"languages") continue;
    if (v.key == u"group") {
      CheckPlainValue(origin, v);
      module.group = v.value.toUpper();
    } else if (v.key == u"dependences") {
      CheckPlainValue(origin, v);
      module.dependences = v.value;
    } else if (v.key == u"platforms") {
      CheckPlainValue(origin, v);
      module.platforms = v.value;
    } else if (v.key == u"selected" || v.key == u"installation") {
      bool value = false;
      if (!ParseBool(v.value, value))
        Fail(origin, v.line, QStringLiteral("\"%1\" must be true or false, not \"%2\"").arg(v.key, v.value));
      (v.key == u"selected" ? module.selected : module.installation) = value;
    } else if (v.key == u"db") {
      module.dbFiles = SplitList(v.value);
    } else {
      Fail(origin, v.line, QStringLiteral("unknown key \"%1\" in [module %2]").arg(v.key, name));
    }
  }

  // A missing text would make the installer show the previous module's.
  for (const QString& code : module.languages) {
    // Only the presence of the key is required; a blank text passes.
    if (!module.captions.contains(code))
      Fail(origin, section.line, QStringLiteral("module %1 has no caption.%2").arg(name, code));
    if (!module.infos.contains(code))
      Fail(origin, section.line, QStringLiteral("module %1 has no info.%2").arg(name, code));
  }
  return module;
}

} // namespace

// Nine digits at most keep each part within a signed 32-bit integer. "1.2.3" and "1.2.3.4.5" both
// fail, as the pattern spans the whole text.
bool IsFourPartVersion(const QString& version) {
  static const QRegularExpression kVersion(QStringLiteral("^\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}$"));
  return kVersion.match(version).hasMatch();
}

ProductManifest ParseProductManifest(const QString& text, const QString& origin) {
  ProductManifest product;
  // Set before the sections are read, so it holds when [product] is absent or names no animation.
  product.animation = QStringLiteral("brain.wmv");
  QSet<QString> names;
  bool sawProduct = false;
  for (const IniSection& section : ParseIni(text, origin)) {
    // Headers are compared with their letter case, unlike keys: "[Product]" is refused as an
    // unknown section.
    if (section.header == u"product") {
      if (sawProduct) Fail(origin, section.line, QStringLiteral("[product] is given twice"));
      sawProduct = true;
      ReadProductSection(origin, section, product);
      continue;
    }
    // Skipping empty parts lets several spaces stand between "module" and the name, while a third
    // word is refused.
    const QStringList words = section.header.split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 2 || words[0] != u"module")
      Fail(origin, section.line, QStringLiteral("unknown section [%1]; expected [product] or [module NAME]").arg(section.header));
    ModuleSpec module = ReadModuleSection(origin, section, words[1]);
    if (names.contains(module.name))
      Fail(origin, section.line, QStringLiteral("module %1 is described twice").arg(module.name));
    // The name is recorded before the module is moved into the list, after which its contents
    // can't be relied on.
    names.insert(module.name);
    product.modules.append(std::move(module));
  }
  if (product.modules.isEmpty()) throw PublishError(QStringLiteral("%1: the manifest describes no module").arg(origin));
  return product;
}

ProductManifest LoadProductManifest(const QString& productDir) {
  // productDir must end in "/", as nothing is put between the two parts.
  const QString path = productDir + ManifestFileName();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read the manifest %1: %2").arg(path, file.errorString()));
  // The path doubles as the origin, so messages show which file to open. Bytes that are not valid
  // UTF-8 become replacement characters and do not fail by themselves.
  return ParseProductManifest(QString::fromUtf8(file.readAll()), path);
}

} // namespace solvane
