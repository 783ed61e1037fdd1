#pragma once

#include <QString>

namespace solvane {

// Encodes the accented letters and signs of a fixed table of 71 characters as
// HTML references (é → "&eacute;", © → "&copy;", ™ → "&#8482;", × → "&#42;");
// "&", "<", ">" and quotation marks stay as they are. Then folds references
// that were encoded twice: "&amp;#39;" and its variants become "&acute;",
// "&amp;quot;" a double quotation mark and "&amp;amp;" "&" (ignoring case).
QString EncodeHtmlEntities(const QString& text);

// Plain text (a file path, a name read from a channel) made safe to put
// between HTML tags or into an attribute: "&", "<", ">", '"' and "'" become
// references, the table's characters their texts as above. Nothing is
// folded, so any text comes back letter for letter when the page is read.
QString EncodeHtmlText(const QString& text);

// Text with the references the installer writes replaced by their
// characters: numeric ones ("&#180;", "&#xB4;"), the table's names above,
// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and "&acute;". Other
// text, a lone "&" included, stays as it is.
QString DecodeHtmlReferences(const QString& text);

// Rich text as plain text for a terminal or a script: tags go, breaks and
// paragraphs become single line ends, references become their characters.
QString HtmlAsPlainText(QString html);

} // namespace solvane
