/*
 * Checks three conversions between plain text and HTML against one hand-written table of
 * characters. EncodeHtmlEntities works on text that is already markup: it leaves tags alone and
 * folds references that were encoded twice. EncodeHtmlText works on plain text and encodes markup
 * as well, so that DecodeHtmlReferences can give the text back. The table serves both the check of
 * single characters and the round trip.
 */
#include "support/QStringPrinter.h"
#include "util/HtmlUtil.h"

#include <gtest/gtest.h>

#include <map>

namespace solvane {
namespace {

// The encoded characters and their texts, written out one by one.
const std::map<char16_t, const char*>& ExpectedEntities() {
  // Static, so the table is built once and the returned reference stays valid after the call.
  static const std::map<char16_t, const char*> table = {
      {u'^', "&circ;"},     {u'~', "&tilde;"},    {u'¢', "&cent;"},     {u'£', "&pound;"},
      {u'¨', "&uml;"},      {u'©', "&copy;"},     {u'ª', "&ordf;"},     {u'«', "&laquo;"},
      {u'®', "&reg;"},      {u'°', "&deg;"},      {u'±', "&plusmn;"},   {u'²', "&sup2;"},
      {u'³', "&sup3;"},     {u'´', "&#180;"},     {u'»', "&raquo;"},    {u'À', "&Agrave;"},
      {u'Á', "&Aacute;"},   {u'Â', "&Acirc;"},    {u'Ã', "&Atilde;"},   {u'Ä', "&Auml;"},
      {u'Ç', "&Ccedil;"},   {u'È', "&Egrave;"},   {u'É', "&Eacute;"},   {u'Ê', "&Ecirc;"},
      {u'Ë', "&Euml;"},     {u'Ì', "&Igrave;"},   {u'Í', "&Iacute;"},   {u'Î', "&Icirc;"},
      {u'Ï', "&Iuml;"},     {u'Ñ', "&Ntilde;"},   {u'Ò', "&Ograve;"},   {u'Ó', "&Oacute;"},
      {u'Ô', "&Ocirc;"},    {u'Õ', "&Otilde;"},   {u'Ö', "&Ouml;"},     {u'×', "&#42;"},
      {u'Ù', "&Ugrave;"},   {u'Ú', "&Uacute;"},   {u'Û', "&Ucirc;"},    {u'Ü', "&Uuml;"},
      {u'Þ', "&THORN;"},    {u'ß', "&szlig;"},    {u'à', "&agrave;"},   {u'á', "&aacute;"},
      {u'â', "&acirc;"},    {u'ã', "&atilde;"},   {u'ä', "&auml;"},     {u'ç', "&ccedil;"},
      {u'è', "&egrave;"},   {u'é', "&eacute;"},   {u'ê', "&ecirc;"},    {u'ë', "&euml;"},
      {u'ì', "&igrave;"},   {u'í', "&iacute;"},   {u'î', "&icirc;"},    {u'ï', "&iuml;"},
      {u'ñ', "&ntilde;"},   {u'ò', "&ograve;"},   {u'ó', "&oacute;"},   {u'ô', "&ocirc;"},
      {u'õ', "&otilde;"},   {u'ö', "&ouml;"},     {u'ù', "&ugrave;"},   {u'ú', "&uacute;"},
      {u'û', "&ucirc;"},    {u'ü', "&uuml;"},     {u'þ', "&thorn;"},    {u'•', "&#8226;"},
      {u'‹', "&lsaquo;"},   {u'›', "&rsaquo;"},   {u'™', "&#8482;"},
  };
  return table;
}

TEST(EncodeHtmlEntities, EncodesExactlyTheTableCharacters) {
  const auto& table = ExpectedEntities();
  // A map drops a repeated key without a word, so the count also catches a character entered twice
  // above.
  ASSERT_EQ(table.size(), 71u);
  // Every character of the Basic Multilingual Plane outside the surrogates:
  // table characters get their text, all others pass unchanged.
  for (char32_t code = 1; code <= 0xFFFF; ++code) {
    // A surrogate is half of a pair and no character by itself.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const QString single{QChar(char16_t(code))};
    const auto found = table.find(char16_t(code));
    const QString expected = found == table.end() ? single : QString::fromLatin1(found->second);
    ASSERT_EQ(EncodeHtmlEntities(single), expected) << "code " << unsigned(code);
  }
}

// Folding ignores case and does not look at its own result again: in "a&amp;amp;amp;b" the first
// "&amp;amp;" becomes "&", and the "&amp;" this forms stays. The longer forms must be handled
// before the bare "&amp;amp;". Otherwise "&amp;amp;#39;" would shrink to "&#39;", which is left as
// it is, instead of becoming "&acute;".
TEST(EncodeHtmlEntities, KeepsMarkupAndFoldsDoubleEncodedReferences) {
  const struct {
    QString in, out;
  } cases[] = {
      {QString::fromUtf8("é © & < > \" '"), QString::fromUtf8("&eacute; &copy; & < > \" '")},
      {QString::fromUtf8("ÅÆÐØÝåæðøýÿ÷"), QString::fromUtf8("ÅÆÐØÝåæðøýÿ÷")},
      {"&amp;amp;#39;", "&acute;"},
      {"&amp;#39;", "&acute;"},
      {"&amp;amp;#039;", "&acute;"},
      {"&amp;#039;", "&acute;"},
      {"&AMP;#39;", "&acute;"},
      {"&amp;quot;", "\""},
      {"&AmP;QuOt;", "\""},
      {"&amp;amp;", "&"},
      {"&AMP;AMP;", "&"},
      {"a&amp;amp;amp;b", "a&amp;b"},
      {"&amp;amp;quot;", "&quot;"},
      {"x&amp;amp;#39;y&amp;quot;z&amp;amp;", "x&acute;y\"z&"},
      {"&#39;", "&#39;"},
      {QString::fromUtf8("Müller™ • ×2"), "M&uuml;ller&#8482; &#8226; &#42;2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(EncodeHtmlEntities(c.in), c.out);
  }
}

// Text put into a page comes back letter for letter: markup and references
// already in it are encoded once more, never folded.
TEST(EncodeHtmlText, EncodesMarkupAndTableCharactersWithoutFolding) {
  // An ampersand from the input is encoded, but not one that the encoding itself adds: "é" gives
  // "&eacute;" and not "&amp;eacute;". For that, ampersands have to be handled first or everything
  // in a single pass. The apostrophe becomes "&#39;" here, not the "&acute;" that folding gives.
  const struct {
    QString in, out;
  } cases[] = {
      {"", ""},
      {"/t/plain/file.dll", "/t/plain/file.dll"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"x & y", "x &amp; y"},
      {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
      {"&amp;amp;", "&amp;amp;amp;"},
      {"&amp;quot;", "&amp;amp;quot;"},
      {"&#39;", "&amp;#39;"},
      {QString::fromUtf8("café <é>"), "caf&eacute; &lt;&eacute;&gt;"},
      {QString::fromUtf8("ÿ÷ ™"), QString::fromUtf8("ÿ÷ &#8482;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(EncodeHtmlText(c.in), c.out);
  }
}

TEST(DecodeHtmlReferences, GivesBackTheTextOfEveryReferenceTheInstallerWrites) {
  // Every table character but "×", whose text is the reference of "*".
  QString all = QStringLiteral("<a href=\"x\">Tom & Jerry's</a> ");
  // The loop adds each table character once, behind a start that holds the markup characters and
  // both kinds of quote.
  for (const auto& [character, text] : ExpectedEntities())
    if (character != u'×') all += QChar(character);
  EXPECT_EQ(DecodeHtmlReferences(EncodeHtmlText(all)), all);

  // Decoding goes one level deep, so "&amp;amp;" gives "&amp;". Decimal, hexadecimal and named
  // references can stand for the same character, as the three forms of U+00B4 show. Unknown names,
  // number zero, bad digits and a lone ampersand stay as written. U+1F600 does not fit one 16-bit
  // QChar and has to become a surrogate pair.
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"I&#180;ve listed", "I\u00b4ve listed"},
      {"I&acute;ve &#xB4;", "I\u00b4ve \u00b4"},
      {"a&nbsp;b &amp;amp;", "a b &amp;"},
      {"a & b; &unknown; &#0; &#xZZ; &", "a & b; &unknown; &#0; &#xZZ; &"},
      {"&#x1F600;", "\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlReferences(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
}

} // namespace
} // namespace solvane
