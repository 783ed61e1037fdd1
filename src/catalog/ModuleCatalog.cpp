/*
 * Turns the module catalogue into the window's module list. LoadModuleList fetches the raw bytes,
 * has the signature judged over them when a key is set, then passes the decoded text to
 * ScanCatalog, which gathers element values and appends a module at each MODULE end tag that
 * passes the language and installation tests. Icons follow once the document is known to be
 * complete. The accepted catalogue, the signature and the animation figures are each reset at
 * their own step, so after a load that fails early the animation figures are still those of the
 * catalogue read before. A failed load ends with a log line, a message box and an empty list.
 */
#include "catalog/ModuleCatalog.h"

#include "catalog/ModuleIcon.h"
#include "catalog/ReadTextFile.h"
#include "catalog/Signature.h"
#include "catalog/TextValues.h"
#include "util/Cp1252.h"
#include "util/HtmlUtil.h"
#include "util/TextUtil.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace solvane {
namespace {


// The values collected since the last MODULE end tag. They are not cleared
// when a module is committed: a module that omits an element inherits it.
struct WorkingValues {
  // If one module gives GROUP "AVATARS" and the next has no GROUP, the next one is in "AVATARS"
  // too. Modules that are skipped also pass their values on.
  QString name, group, languages, dependences, platforms, info, selected, installation, size, caption;
  QString archiveSHA256, fileListSHA256, unpacked;
  QString iconSHA256; // belongs to its module alone: cleared at every MODULE end tag
  // The ICON element names the module's icon; empty text says it has none.
  // A catalogue without the element (older servers) gets the icon fetched
  // by the naming rule. Belongs to its module alone, like iconSHA256.
  std::optional<QString> icon;
};

// A byte count, or -1 when the text is not a plain non-negative number (a
// catalogue that gives no figure). A figure beyond any product's size throws
// ConvertError: the catalogue cannot be trusted.
qint64 UnpackedBytes(const QString& text) {
  const QString figure = text.trimmed();
  // " 2048 " gives 2048, while "-5" and "1.5" give -1 because of the sign and the point. Empty
  // text needs its own test, as all_of is true for an empty range.
  if (figure.isEmpty() || !std::all_of(figure.begin(), figure.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return -1;
  return SizeFromText(figure);
}

} // namespace

ModuleCatalog::ModuleCatalog(CatalogHost& host, Fetcher& fetcher, CatalogSettings settings)
    : host_(host), fetcher_(fetcher), settings_(std::move(settings)) {}

bool ModuleCatalog::LoadModuleList(TModules& IdxModules) {
  host_.Log(QStringLiteral("Getting Module list..."), LogColor::Black);
  host_.SetStatus(host_.Phrase(QStringLiteral("INSTALL_GETMODULELIST")));
  host_.ProcessEvents();

  // Cleared before the first early return, so Accepted() cannot hand out the catalogue of an
  // earlier load. Once the signature check has set it, it stays set even if parsing fails
  // afterwards.
  accepted_.reset();
  if (settings_.Verified() && !KeySettingUsable()) {
    IdxModules.clear();
    return false;
  }
  const QString location = settings_.BaseURL + QStringLiteral("idxmodules.xml");
  host_.Log(QStringLiteral("Accessing ") + location, LogColor::Green);

  QByteArray bytes;
  QString text;
  try {
    bytes = FetchCatalogue(location);
    // Offline the bytes first pass through the text-file reader and are encoded back, so that both
    // ways end in the same UTF-8 decoding. `bytes` itself stays untouched, because the signature
    // is checked over it and not over the text.
    text = QString::fromUtf8(settings_.OnLine ? bytes : EncodeCp1252(TextFromFileBytes(bytes)));
  } catch (const std::exception& e) {
    host_.Log(ErrorLogLine(QStringLiteral("Error getting module list."), e), LogColor::Red);
    host_.ShowMessageBox(QStringLiteral("Error getting module list."));
    IdxModules.clear();
    return false;
  }
  if (settings_.Verified() && !SignatureHolds(location, bytes)) {
    IdxModules.clear();
    return false;
  }

  // The catalogue is UTF-8.
  TSAXParser parser;
  parser.setXML(text);
  try {
    ScanCatalog(parser, IdxModules);
  } catch (const std::exception& e) {
    host_.Log(ErrorLogLine(QStringLiteral("Error on parser Module List."), e), LogColor::Red);
    host_.ShowMessageBox(QStringLiteral("Error on parser Module List. Please contact support."));
    // ScanCatalog appends while it reads, so modules from before the error are already in the
    // list. Without this a half-read catalogue could be planned from.
    IdxModules.clear();
    return false;
  }
  return true;
}

QByteArray ModuleCatalog::FetchCatalogue(const QString& location) {
  // A signature kept from an earlier load must not be paired with the catalogue fetched now.
  signature_.reset();
  // Offline the location is read as a file, and SignatureHolds reads the signature file itself
  // later.
  if (!settings_.OnLine) return ReadFileBytes(location);
  // The text arrives byte per character, so encoding it gives back the exact
  // bytes the server sent.
  if (!settings_.Verified()) return EncodeCp1252(fetcher_.GetUrlText(location));
  std::vector<FetchedText> texts = fetcher_.GetUrlTexts({location, location + QStringLiteral(".sig")});
  // A failed signature fetch does not throw here. Its exception waits in signature_ until
  // SignatureHolds takes it, so a failure of the catalogue is reported first and a missing
  // signature gets its own message.
  signature_ = std::move(texts[1]);
  return EncodeCp1252(texts[0].Take());
}

bool ModuleCatalog::KeySettingUsable() {
  // A key setting that cannot be used is the installer's configuration, not
  // the channel: say so, and name the file, before the catalogue is fetched.
  try {
    CheckPublicKey(settings_.PublicKey);
  } catch (const PublisherKeyError& e) {
    host_.Log(ErrorLogLine(QStringLiteral("The publisher key setting cannot be used."), e), LogColor::Red);
    host_.ShowMessageBox(host_.Phrase(QStringLiteral("INSTALL_KEYSETTING"))
                             .replace(QLatin1String("%ERROR%"), EncodeHtmlText(QString::fromUtf8(e.what()))));
    return false;
  }
  return true;
}

bool ModuleCatalog::OffersModule(const TModules& IdxModules) {
  if (OffersInstallableModule(IdxModules)) return true;
  host_.Log(QStringLiteral("The module list offers no module to install in ") + settings_.Language + u'.', LogColor::Red);
  host_.ShowMessageBox(host_.Phrase(QStringLiteral("INSTALL_NOMODULE")));
  return false;
}

bool ModuleCatalog::SignatureHolds(const QString& location, const QByteArray& catalogue) {
  const QString address = location + QStringLiteral(".sig");
  host_.Log(QStringLiteral("Accessing ") + address, LogColor::Green);
  const QString box = host_.Phrase(QStringLiteral("INSTALL_NOTVERIFIED"));
  QByteArray signature;
  try {
    if (!settings_.OnLine)
      signature = ReadFileBytes(address);
    else
      signature = EncodeCp1252(signature_ ? signature_->Take() : fetcher_.GetUrlText(address));
  } catch (const std::exception& e) {
    host_.Log(ErrorLogLine(QStringLiteral("The signature of the module list is missing."), e), LogColor::Red);
    host_.ShowMessageBox(box);
    return false;
  }
  // The fields are filled by position, so their order must match the struct's. The date is taken
  // in UTC, which keeps it independent of the machine's time zone.
  SignedCatalogue check{catalogue, signature, settings_.PublicKey, settings_.Seen, settings_.OnLine,
                         QDateTime::currentDateTimeUtc().date()};
  try {
    // A replayed or expired catalogue gets a message of its own; other standard exceptions are
    // reported as a wrong signature. accepted_ is assigned only when nothing was thrown.
    accepted_ = AcceptSignedCatalogue(check);
  } catch (const CatalogueReplayed& e) {
    return RefuseReplayed(e);
  } catch (const CatalogueExpired& e) {
    return RefuseExpired(e);
  } catch (const std::exception& e) {
    host_.Log(ErrorLogLine(QStringLiteral("The signature of the module list is wrong."), e), LogColor::Red);
    host_.ShowMessageBox(box);
    return false;
  }
  host_.Log(QStringLiteral("Module list signature verified."), LogColor::Green);
  if (accepted_->rotated)
    host_.Log(QStringLiteral("The module list rotates the publisher key to ") + accepted_->key, LogColor::Blue);
  const SignedTerms& terms = accepted_->terms;
  host_.Log(QStringLiteral("Module list sequence %1, valid until %2.")
                .arg(terms.sequence)
                .arg(terms.expires ? terms.expires->toString(Qt::ISODate) : QStringLiteral("(no date)")),
            LogColor::Black);
  return true;
}

bool ModuleCatalog::RefuseReplayed(const CatalogueReplayed& e) {
  host_.Log(QStringLiteral("The module list from %1 is older than the one accepted before: sequence %2, and %3 "
                           "was accepted. Nothing was changed.")
                .arg(settings_.BaseURL)
                .arg(e.offered)
                .arg(e.seen),
            LogColor::Red);
  // The address is encoded because the phrase is HTML; the two sequence numbers need no encoding.
  host_.ShowMessageBox(ReplacePatterns(host_.Phrase(QStringLiteral("INSTALL_CATALOGUEREPLAYED")),
                                       {QStringLiteral("%SERVER%"), QStringLiteral("%OFFERED%"), QStringLiteral("%SEEN%")},
                                       {EncodeHtmlText(settings_.BaseURL), QString::number(e.offered),
                                        QString::number(e.seen)},
                                       true));
  return false;
}

bool ModuleCatalog::RefuseExpired(const CatalogueExpired& e) {
  // One ISO text, such as 2031-04-09, serves both the log and the box, and has no character that
  // HTML would need encoded.
  const QString date = e.expires.toString(Qt::ISODate);
  host_.Log(QStringLiteral("The module list from %1 expired on %2. Nothing was changed.").arg(settings_.BaseURL, date),
            LogColor::Red);
  host_.ShowMessageBox(ReplacePatterns(host_.Phrase(QStringLiteral("INSTALL_CATALOGUEEXPIRED")),
                                       {QStringLiteral("%SERVER%"), QStringLiteral("%DATE%")},
                                       {EncodeHtmlText(settings_.BaseURL), date}, true));
  return false;
}

void ModuleCatalog::ScanCatalog(TSAXParser& parser, TModules& IdxModules) {
  // For the language "EN" these names are WIN32_EN_SIZE, WIN32_EN_SHA256, FILELIST_EN_SHA256 and
  // WIN32_EN_UNPACKED. Figures for other languages match none of them and are passed over.
  const QString sizeElement = QStringLiteral("WIN32_") + settings_.Language + QStringLiteral("_SIZE");
  const QString archiveDigestElement = QStringLiteral("WIN32_") + settings_.Language + QStringLiteral("_SHA256");
  const QString listDigestElement = QStringLiteral("FILELIST_") + settings_.Language + QStringLiteral("_SHA256");
  const QString unpackedElement = QStringLiteral("WIN32_") + settings_.Language + QStringLiteral("_UNPACKED");
  // These two are members, not working values: they belong to the whole catalogue, and one that
  // leaves them out must not show the figures of the catalogue before it.
  animationSHA256_.clear();
  animationUnpacked_ = -1;
  WorkingValues v;
  // Icons are fetched once the whole catalogue has been read: nothing is
  // fetched for a catalogue that is refused.
  struct Icon {
    qsizetype module;
    bool wanted;
  };
  QList<Icon> icons;
  // The scan keeps no stack of open elements: a start tag counts wherever it stands, and its value
  // reaches a module only at the next MODULE end tag.
  while (parser.Scan()) {
    const TPartType kind = parser.CurPartType();
    const QString tag = parser.Curname();
    if (kind == TPartType::ptStartTag) {
      const auto is = [&tag](const QString& name) { return SameTextAscii(tag, name); };
      if (is(QStringLiteral("NAME"))) v.name = parser.CurContent();
      else if (is(QStringLiteral("GROUP"))) v.group = parser.CurContent();
      else if (is(QStringLiteral("LANGUAGES"))) v.languages = parser.CurContent();
      else if (is(QStringLiteral("DEPENDENCES"))) v.dependences = parser.CurContent();
      else if (is(QStringLiteral("PLATFORMS"))) v.platforms = parser.CurContent();
      else if (is(QStringLiteral("INFO"))) {
        // ReadInfo moves the parser on to the INFO end tag, so this loop never sees the language
        // children. Without a matching child the previous text stays, as it does for CAPTIONS.
        if (auto info = ReadInfo(parser)) v.info = *info;
      } else if (is(QStringLiteral("SELECTED"))) v.selected = parser.CurContent();
      else if (is(QStringLiteral("INSTALLATION"))) v.installation = parser.CurContent();
      else if (is(sizeElement)) v.size = parser.CurContent();
      else if (is(archiveDigestElement)) v.archiveSHA256 = parser.CurContent();
      else if (is(listDigestElement)) v.fileListSHA256 = parser.CurContent();
      else if (is(unpackedElement)) v.unpacked = parser.CurContent();
      else if (is(QStringLiteral("ANIMATION_UNPACKED"))) animationUnpacked_ = UnpackedBytes(parser.CurContent());
      else if (is(QStringLiteral("ICON_SHA256"))) v.iconSHA256 = parser.CurContent();
      else if (is(QStringLiteral("ICON"))) v.icon = parser.CurContent().trimmed();
      else if (is(QStringLiteral("ANIMATION_SHA256"))) animationSHA256_ = parser.CurContent();
      else if (is(QStringLiteral("CAPTIONS"))) {
        if (auto caption = ReadCaptions(parser)) v.caption = *caption;
      }
      continue;
    }
    if (kind != TPartType::ptEndTag || !SameTextAscii(tag, QStringLiteral("MODULE"))) continue;
    // A module without an icon must not pass with the previous module's
    // digest; the other values keep the catalogue's inheritance.
    const QString iconSHA256 = std::exchange(v.iconSHA256, QString());
    // Both exchanges come before the test below, so a skipped module does not leave its icon or
    // digest to the next one.
    const std::optional<QString> icon = std::exchange(v.icon, std::nullopt);
    // LANGUAGES is searched for the language code as a case-sensitive substring, whereas
    // INSTALLATION is compared ignoring case.
    if (!v.languages.contains(settings_.Language) || !SameTextAscii(v.installation, QStringLiteral("TRUE")))
      continue;

    TModule module;
    // The icon code compares names with "sdk" and "kernel", and groups with "AVATARS", exactly, so
    // the case is settled here.
    module.name = AsciiLower(v.name);
    module.Caption = v.caption;
    module.group = AsciiUpper(v.group);
    module.languages = v.languages;
    module.dependences = v.dependences;
    module.platforms = v.platforms;
    module.info = v.info;
    // Converted only for modules that are kept. A figure that SizeFromText refuses by throwing
    // ends the whole load, not just this module.
    module.Size = SizeFromText(v.size);
    module.selected = SameTextAscii(v.selected, QStringLiteral("TRUE"));
    module.UnpackedSize = UnpackedBytes(v.unpacked);
    module.ArchiveSHA256 = v.archiveSHA256;
    module.FileListSHA256 = v.fileListSHA256;
    module.IconSHA256 = iconSHA256;
    // Must be noted before the icons are loaded, because storing an icon creates the module's
    // folder. Afterwards a folder from an earlier installation could not be told from one made in
    // this run.
    module.FolderExisted = QFileInfo(settings_.TargetDir + ModuleFolder(module)).isDir();
    IdxModules.append(module);
    // A missing ICON element and one with a name both mean wanted; only an empty one means not
    // wanted. The module is kept by index, which stays valid while the list grows.
    icons.append({IdxModules.size() - 1, !icon || !icon->isEmpty()});
  }
  // Throws for a catalogue cut off inside an element, before any icon has been requested.
  parser.RequireWhole(QStringLiteral("The module list"));

  // Built in the order of `icons`, so the index given to the callback below fits both lists.
  std::vector<IconRequest> requests;
  for (const Icon& entry : icons) {
    const TModule& module = IdxModules[entry.module];
    requests.push_back({module.name, module.group, module.IconSHA256, entry.wanted});
  }
  // The callback runs for each request, including modules without an icon, so the status names
  // every kept module in turn.
  LoadModuleIcons(settings_, fetcher_, host_, requests, [&](std::size_t i) {
    host_.SetStatus(host_.Phrase(QStringLiteral("INSTALL_GETMODULE")) + u' ' +
                    CapitalizeName(IdxModules[icons[qsizetype(i)].module].Caption));
    host_.ProcessEvents();
  });
}

std::optional<QString> ModuleCatalog::ReadCaptions(TSAXParser& parser) const {
  return ReadLanguageChild(parser, QStringLiteral("CAPTIONS"));
}

std::optional<QString> ModuleCatalog::ReadInfo(TSAXParser& parser) const {
  return ReadLanguageChild(parser, QStringLiteral("INFO"));
}

// Both callers share this loop, which relies on the parser already being inside `element`. A later
// matching child overwrites an earlier one, and the end tag of `element` is consumed before
// returning.
std::optional<QString> ModuleCatalog::ReadLanguageChild(TSAXParser& parser, const QString& element) const {
  std::optional<QString> result;
  while (parser.Scan()) {
    const TPartType kind = parser.CurPartType();
    if (kind == TPartType::ptStartTag && SameTextAscii(parser.Curname(), settings_.Language))
      result = parser.CurContent();
    else if (kind == TPartType::ptEndTag && SameTextAscii(parser.Curname(), element))
      break;
  }
  return result;
}

} // namespace solvane
