/*
 * Converts between plain text, HTML references and rich text. One table of characters drives both
 * directions: encoding looks up each UTF-16 unit in a map built from it, and decoding uses a
 * second map from reference names back to characters, with numeric references computed instead.
 * The two encoders share one loop and differ in whether markup characters are replaced and whether
 * doubly encoded references are folded afterwards. Reducing rich text to plain text strips the
 * tags first and then relies on the decoder.
 */
#include "util/HtmlUtil.h"

#include <QHash>
#include <QRegularExpression>

#include <iterator>
#include <optional>

namespace solvane {
namespace {

struct EntityEntry {
  char16_t code;
  const char* text;
};

// Both lookup maps are filled from this table, so changing a named entry alters encoding and
// decoding together. A numeric entry affects encoding only, because the decoder computes numeric
// references from their digits.
constexpr EntityEntry EntityTable[] = {
    {94, "&circ;"},      {126, "&tilde;"},    {162, "&cent;"},     {163, "&pound;"},    {168, "&uml;"},
    {169, "&copy;"},     {170, "&ordf;"},     {171, "&laquo;"},    {174, "&reg;"},      {176, "&deg;"},
    {177, "&plusmn;"},   {178, "&sup2;"},     {179, "&sup3;"},     {180, "&#180;"},     {187, "&raquo;"},
    {192, "&Agrave;"},   {193, "&Aacute;"},   {194, "&Acirc;"},    {195, "&Atilde;"},   {196, "&Auml;"},
    {199, "&Ccedil;"},   {200, "&Egrave;"},   {201, "&Eacute;"},   {202, "&Ecirc;"},    {203, "&Euml;"},
    {204, "&Igrave;"},   {205, "&Iacute;"},   {206, "&Icirc;"},    {207, "&Iuml;"},     {209, "&Ntilde;"},
    {210, "&Ograve;"},   {211, "&Oacute;"},   {212, "&Ocirc;"},    {213, "&Otilde;"},   {214, "&Ouml;"},
    {215, "&#42;"},      {217, "&Ugrave;"},   {218, "&Uacute;"},   {219, "&Ucirc;"},    {220, "&Uuml;"},
    {222, "&THORN;"},    {223, "&szlig;"},    {224, "&agrave;"},   {225, "&aacute;"},   {226, "&acirc;"},
    {227, "&atilde;"},   {228, "&auml;"},     {231, "&ccedil;"},   {232, "&egrave;"},   {233, "&eacute;"},
    {234, "&ecirc;"},    {235, "&euml;"},     {236, "&igrave;"},   {237, "&iacute;"},   {238, "&icirc;"},
    {239, "&iuml;"},     {241, "&ntilde;"},   {242, "&ograve;"},   {243, "&oacute;"},   {244, "&ocirc;"},
    {245, "&otilde;"},   {246, "&ouml;"},     {249, "&ugrave;"},   {250, "&uacute;"},   {251, "&ucirc;"},
    {252, "&uuml;"},     {254, "&thorn;"},    {8226, "&#8226;"},   {8249, "&lsaquo;"},  {8250, "&rsaquo;"},
    {8482, "&#8482;"},
};
static_assert(std::size(EntityTable) == 71);

const QHash<char16_t, QString>& EntityMap() {
  static const QHash<char16_t, QString> map = [] {
    QHash<char16_t, QString> m;
    for (const auto& entry : EntityTable) m.insert(entry.code, QString::fromLatin1(entry.text));
    return m;
  }();
  return map;
}

// Each input character is looked up once and the output is never scanned again, so the "&" of a
// reference just written is not itself encoded. With markup false, "<é" becomes "<&eacute;"; with
// markup true it becomes "&lt;&eacute;".
QString EncodeTableCharacters(const QString& text, bool markup) {
  const auto& entities = EntityMap();
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    if (markup) {
      // The continue statements go on with the next character of the loop, skipping the table
      // lookup.
      switch (c.unicode()) {
      case u'&': result += QLatin1String("&amp;"); continue;
      case u'<': result += QLatin1String("&lt;"); continue;
      case u'>': result += QLatin1String("&gt;"); continue;
      case u'"': result += QLatin1String("&quot;"); continue;
      case u'\'': result += QLatin1String("&#39;"); continue;
      default: break;
      }
    }
    const auto found = entities.constFind(c.unicode());
    if (found != entities.constEnd())
      result += found.value();
    else
      result += c;
  }
  return result;
}

// The character a reference's name stands for ("amp", "eacute", "#180",
// "#xB4"); no value when the name is none the installer writes.
std::optional<QString> ReferencedText(const QString& name) {
  if (name.startsWith(u'#')) {
    bool ok = false;
    // For "#xB4" the digits start at index 2 and give 180; for "#180" they start at index 1 and
    // give the same character.
    const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
    const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
    // Zero, surrogate halves and values beyond the Unicode range name no character, so such a
    // reference stays in the text as written.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    const char32_t character = code;
    // Codes above 0xFFFF become two UTF-16 units, which is why the result is a string and not a
    // QChar.
    return QString::fromUcs4(&character, 1);
  }
  static const QHash<QString, QString> named = [] {
    QHash<QString, QString> m{{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
                              {"nbsp", " "}, {"acute", QString(QChar(180))}};
    for (const auto& entry : EntityTable) {
      const QString text = QString::fromLatin1(entry.text);
      // Dropping the first and last character turns "&eacute;" into the key "eacute". Keys keep
      // their letter case, since "Eacute" and "eacute" are different letters.
      if (!text.startsWith(QLatin1String("&#"))) m.insert(text.mid(1, text.size() - 2), QString(QChar(entry.code)));
    }
    return m;
  }();
  const auto found = named.constFind(name);
  if (found == named.constEnd()) return std::nullopt;
  return found.value();
}

} // namespace

QString DecodeHtmlReferences(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      const qsizetype end = text.indexOf(u';', i + 1);
      // References are short; a lone "&" stays as it is.
      if (end > i + 1 && end - i <= 12) {
        if (const auto replacement = ReferencedText(text.mid(i + 1, end - i - 1))) {
          result += *replacement;
          // Scanning resumes after the semicolon, so decoded text is not decoded again: "&amp;lt;"
          // gives "&lt;" and not "<".
          i = end;
          continue;
        }
      }
    }
    result += text[i];
  }
  return result;
}

QString EncodeHtmlText(const QString& text) { return EncodeTableCharacters(text, true); }

QString EncodeHtmlEntities(const QString& text) {
  QString result = EncodeTableCharacters(text, false);
  const QString acute = QStringLiteral("&acute;");
  // The longer forms must be folded before the last replacement. If "&amp;amp;" were replaced
  // first, "&amp;amp;#39;" would shrink to "&#39;", which none of these patterns matches, and
  // would never become "&acute;".
  result.replace(QLatin1String("&amp;amp;#39;"), acute, Qt::CaseInsensitive);
  result.replace(QLatin1String("&amp;#39;"), acute, Qt::CaseInsensitive);
  result.replace(QLatin1String("&amp;amp;#039;"), acute, Qt::CaseInsensitive);
  result.replace(QLatin1String("&amp;#039;"), acute, Qt::CaseInsensitive);
  result.replace(QLatin1String("&amp;quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
  result.replace(QLatin1String("&amp;amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
  return result;
}

QString HtmlAsPlainText(QString html) {
  static const QRegularExpression breaks(QStringLiteral("<(BR|br|/?P|/?p)[^>]*>"));
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  static const QRegularExpression blankLines(QStringLiteral("[ \\t]*\\n\\s*"));
  // Breaks have to become line ends before the general tag pattern runs, or it would delete them
  // and join the neighbouring lines.
  html.replace(breaks, QStringLiteral("\n"));
  html.remove(tags);
  // References are decoded only after the tags are gone, so "&lt;b&gt;" survives as the visible
  // text "<b>" instead of being removed as a tag.
  html = DecodeHtmlReferences(html);
  // Runs of line ends and the blanks around them collapse into one: "a<br> <p>b" is "a\n \nb" at
  // this point and becomes "a\nb".
  html.replace(blankLines, QStringLiteral("\n"));
  return html.trimmed();
}

} // namespace solvane
