/*
 * Builds the text files of a channel in memory and returns them as UTF-8 bytes; nothing here
 * touches the disk. The XML is put together by string concatenation from small helpers, so element
 * order is exactly the order of the appends. Optional elements are left out when their value is
 * unknown, while the others are written even when empty. Modules, languages and file entries keep
 * the order in which the caller lists them.
 */
#include "tools/publish/ChannelDocuments.h"

namespace solvane {
namespace {

const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// The value goes in unescaped. A caller whose text may hold markup characters has to escape it
// first, as MaintenanceText does with its reason.
QString Element(const QString& indent, const QString& name, const QString& value) {
  return indent + u'<' + name + u'>' + value + QStringLiteral("</") + name + QStringLiteral(">\n");
}

// Goes by the language list, not by the map: a language without a text still gets an empty
// element, and a text for an unlisted language is dropped. With languages "pt,en" and a text for
// "en" only, the result holds <pt></pt> and then the "en" text.
QString LanguageChildren(const QString& container, const QStringList& languages, const QMap<QString, QString>& texts) {
  QString xml = QStringLiteral("    <") + container + QStringLiteral(">\n");
  for (const QString& code : languages) xml += Element(QStringLiteral("      "), code, texts.value(code));
  return xml + QStringLiteral("    </") + container + QStringLiteral(">\n");
}

QString Flag(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

} // namespace

QByteArray CatalogText(const QList<CatalogModule>& modules, const QString& animationSHA256,
                         qint64 animationUnpacked, const QByteArray& signedTerms) {
  const QString in = QStringLiteral("    ");
  // The signed terms are inserted untouched, so they must already be whole elements with their own
  // indentation and line breaks. An empty array adds nothing.
  QString xml = kXmlDeclaration + QStringLiteral("<MODULES>\n") + QString::fromUtf8(signedTerms);
  // Zero is a real size and is written; only a negative value means unknown.
  if (animationUnpacked >= 0)
    xml += Element(QStringLiteral("  "), QStringLiteral("ANIMATION_UNPACKED"), QString::number(animationUnpacked));
  if (!animationSHA256.isEmpty()) xml += Element(QStringLiteral("  "), QStringLiteral("ANIMATION_SHA256"), animationSHA256);
  for (const CatalogModule& m : modules) {
    const ModuleSpec& s = m.def;
    xml += QStringLiteral("  <MODULE>\n");
    xml += Element(in, QStringLiteral("NAME"), s.name);
    xml += Element(in, QStringLiteral("GROUP"), s.group);
    xml += Element(in, QStringLiteral("LANGUAGES"), s.languages.join(u','));
    xml += Element(in, QStringLiteral("DEPENDENCES"), s.dependences);
    xml += Element(in, QStringLiteral("PLATFORMS"), s.platforms);
    xml += Element(in, QStringLiteral("SELECTED"), Flag(s.selected));
    xml += Element(in, QStringLiteral("INSTALLATION"), Flag(s.installation));
    for (const QString& code : s.languages) {
      // The archive size is written for every language, as 0 when the map lacks it. The unpacked
      // size is tested with contains() instead, so that a missing entry is omitted and not
      // mistaken for 0 bytes.
      xml += Element(in, QStringLiteral("WIN32_") + code + QStringLiteral("_SIZE"),
                     QString::number(m.archiveSizes.value(code)));
      if (m.unpackedSizes.contains(code))
        xml += Element(in, QStringLiteral("WIN32_") + code + QStringLiteral("_UNPACKED"),
                       QString::number(m.unpackedSizes.value(code)));
    }
    // A second pass over the languages keeps the digests behind all sizes: for "en,pt" the sizes
    // of both come first, then the digests of "en", then those of "pt".
    for (const QString& code : s.languages) {
      if (m.archiveSHA256.contains(code))
        xml += Element(in, QStringLiteral("WIN32_") + code + QStringLiteral("_SHA256"), m.archiveSHA256.value(code));
      if (m.fileListSHA256.contains(code))
        xml += Element(in, QStringLiteral("FILELIST_") + code + QStringLiteral("_SHA256"), m.fileListSHA256.value(code));
    }
    // Names the module's icon beside the catalogue, or says it has none, so
    // the installer asks only for icons that are there.
    xml += Element(in, QStringLiteral("ICON"), m.iconPath);
    if (!m.iconSHA256.isEmpty()) xml += Element(in, QStringLiteral("ICON_SHA256"), m.iconSHA256);
    xml += LanguageChildren(QStringLiteral("CAPTIONS"), s.languages, s.captions);
    xml += LanguageChildren(QStringLiteral("INFO"), s.languages, s.infos);
    xml += QStringLiteral("  </MODULE>\n");
  }
  xml += QStringLiteral("</MODULES>\n");
  return xml.toUtf8();
}

QByteArray FileListText(const QList<FileListEntry>& entries) {
  const QString in = QStringLiteral("    ");
  QString xml = kXmlDeclaration + QStringLiteral("<files>\n");
  for (const FileListEntry& e : entries) {
    xml += QStringLiteral("  <file>\n");
    xml += Element(in, QStringLiteral("url"), e.url);
    xml += Element(in, QStringLiteral("size"), QString::number(e.size));
    xml += Element(in, QStringLiteral("format"), e.format);
    xml += Element(in, QStringLiteral("MD5"), e.MD5);
    if (!e.SHA256.isEmpty()) xml += Element(in, QStringLiteral("SHA256"), e.SHA256);
    xml += QStringLiteral("  </file>\n");
  }
  xml += QStringLiteral("</files>\n");
  return xml.toUtf8();
}

QByteArray MaintenanceText(bool blocked, const QString& reason) {
  QString xml = kXmlDeclaration + QStringLiteral("<maintenance>\n");
  xml += Element(QStringLiteral("  "), QStringLiteral("status"),
                 blocked ? QStringLiteral("blocked") : QStringLiteral("open"));
  // A reason passed with an open channel is ignored. Escaping turns "A < B" into "A &lt; B", so
  // the reason cannot break the element around it.
  if (blocked && !reason.isEmpty()) xml += Element(QStringLiteral("  "), QStringLiteral("reason"), reason.toHtmlEscaped());
  xml += QStringLiteral("</maintenance>\n");
  return xml.toUtf8();
}

// Plain text with a line break at the end, without the XML declaration the other documents carry.
QByteArray InstallVersionText(const QString& version) { return (version + u'\n').toUtf8(); }

} // namespace solvane
