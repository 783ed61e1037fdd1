/*
 * Cuts the heading and the list out of a page with regular expressions and pastes them into a new
 * document made of tables. Captured finds the two parts, ListLines splits the list into lines, and
 * ReportForRichText sets one table row per line. The captured HTML is pasted unescaped, so its
 * tags still work, and the new head declares the NT class that its spans use.
 */
#include "ui/qt/ReportLayout.h"

#include <QRegularExpression>
#include <QStringList>

namespace solvane::ui {
namespace {

constexpr auto kDotAll = QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption;

// Gives an empty string both for no match and for an empty group; the caller treats the two alike.
QString Captured(const QString& text, const QString& pattern) {
  const QRegularExpressionMatch match = QRegularExpression(pattern, kDotAll).match(text);
  return match.hasMatch() ? match.captured(1) : QString();
}

QStringList ListLines(const QString& list) {
  QStringList lines;
  const QRegularExpression paragraph(QStringLiteral("<p[^>]*>(.*?)</p>"), kDotAll);
  for (auto it = paragraph.globalMatch(list); it.hasNext();) lines << it.next().captured(1);
  // Used only when no paragraph was found: "a<br />b" gives a and b. Inside a paragraph a break
  // stays part of its line.
  if (lines.isEmpty()) lines = list.split(QRegularExpression(QStringLiteral("<br\\s*/?>"), kDotAll));
  // A blank run, such as the one after a last break, would become an empty row with a rule.
  lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
  return lines;
}

} // namespace

QString ReportForRichText(const QString& page) {
  const QString top = Captured(page, QStringLiteral("<div class=\"top\">(.*?)</div>"));
  // The greedy group runs to the closing tags before the body's end, so a div inside the list does
  // not cut it short.
  const QString list = Captured(page, QStringLiteral("<div class=\"list\">(.*)</div>\\s*</div>\\s*</body>"));
  if (top.isEmpty() && list.isEmpty()) return page;

  QString rows;
  for (const QString& line : ListLines(list))
    rows += QStringLiteral("<tr><td style=\"border-bottom: 1px solid #DFDFDF; padding-top: 2px; "
                           "padding-bottom: 3px; color: #333333; font-size: 12px;\">") +
            line + QStringLiteral("</td></tr>");
  return QStringLiteral(
             "<html><head><style type=\"text/css\">"
             "body { font-family: Verdana, Geneva, sans-serif; font-size: 14px; color: #FFFFFF; "
             "background-color: #000000; }"
             "p { margin: 0px; text-indent: 20px; }"
             ".NT { color: #666666; font-weight: bold; font-size: 12px; }"
             "</style></head><body>"
             "<table align=\"center\" width=\"509\" cellspacing=\"0\" cellpadding=\"20\">"
             "<tr><td>") +
         top +
         QStringLiteral("</td></tr></table>"
                        "<table align=\"center\" width=\"469\" cellspacing=\"0\" cellpadding=\"10\" "
                        "border=\"1\" style=\"border-collapse: collapse; border-width: 1px; border-style: solid; "
                        "border-color: #666666;\">"
                        "<tr><td bgcolor=\"#F7F7F7\">"
                        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                        "style=\"border-collapse: collapse;\">") +
         rows + QStringLiteral("</table></td></tr></table></body></html>");
}

} // namespace solvane::ui
