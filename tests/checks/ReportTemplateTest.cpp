/*
 * Checks the report template by meaning rather than by its exact text: the page is parsed as XML,
 * its style sheet is cut into single properties, and both are compared with expected values.
 * ParsePage hands back the style text, StyleSheet splits it into blocks, and Rule feeds each
 * declaration to Declare. The expected rules pass through the same Declare, so both sides end up
 * in the same expanded form. Filling in the placeholders is tested apart, on a short made-up page.
 */
#include "checks/ReportPage.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using Declarations = QMap<QString, QString>;

// Expands the shorthand properties the template may use into their sides, so
// the rules compare by meaning rather than by how they are written.
void Declare(Declarations& rule, const QString& property, QString value) {
  // Collapses runs of white space, as the splits on a single blank below would otherwise yield
  // empty parts and shift the sides.
  value = value.simplified();
  // The word boundaries leave 20px alone, since no boundary lies between its 2 and its 0.
  value.replace(QRegularExpression("\\b0px\\b"), "0");
  const QStringList sides = {"top", "right", "bottom", "left"};
  if (property == "margin" || property == "padding") {
    // Missing sides are filled as CSS does: 5px becomes four times 5px, 0 20px becomes 0 20px 0
    // 20px, and with three values the left side repeats the right one.
    QStringList v = value.split(' ');
    while (v.size() < 4) v.append(v.size() == 3 ? v[1] : v.size() == 2 ? v[0] : v[0]);
    for (int i = 0; i < 4; ++i) rule[property + "-" + sides[i]] = v[i];
    return;
  }
  const QRegularExpression border("^border(?:-(top|right|bottom|left))?$");
  if (const auto m = border.match(property); m.hasMatch()) {
    const QStringList which = m.captured(1).isEmpty() ? sides : QStringList{m.captured(1)};
    const QStringList parts = value.split(' ');
    for (const QString& side : which) {
      if (parts == QStringList{"none"}) {
        rule["border-" + side + "-style"] = "none";
        continue;
      }
      // The parts are taken by position as width, style and colour; value() gives an empty string
      // for one left out.
      rule["border-" + side + "-width"] = parts.value(0);
      rule["border-" + side + "-style"] = parts.value(1);
      rule["border-" + side + "-color"] = parts.value(2);
    }
    return;
  }
  rule[property] = value;
}

Declarations Rule(const QString& body) {
  Declarations rule;
  for (const QString& declaration : body.split(';', Qt::SkipEmptyParts)) {
    const qsizetype colon = declaration.indexOf(':');
    // Blank text after the last semicolon has no colon and is passed over.
    if (colon < 0) continue;
    Declare(rule, declaration.left(colon).trimmed(), declaration.mid(colon + 1));
  }
  return rule;
}

QMap<QString, Declarations> StyleSheet(const QString& css) {
  QMap<QString, Declarations> sheet;
  // A block's body ends at the first closing brace, so nested blocks such as @media are not
  // understood.
  static const QRegularExpression block("([^{}]+)\\{([^}]*)\\}");
  for (auto it = block.globalMatch(css); it.hasNext();) {
    const auto m = it.next();
    const QString selector = m.captured(1).simplified().replace(QRegularExpression(" ?, ?"), ",");
    // Blocks with the same selector are merged, and a later value replaces an earlier one, as in a
    // browser. A selector written as body, td, th is kept as body,td,th.
    sheet[selector].insert(Rule(m.captured(2)));
  }
  return sheet;
}

// QMap walks its keys in sorted order, so two rules with the same properties give the same text
// whatever order they were written in.
std::string Text(const Declarations& rule) {
  QString text;
  for (auto it = rule.cbegin(); it != rule.cend(); ++it) text += it.key() + ": " + it.value() + "; ";
  return text.toStdString();
}

struct Page {
  QString doctype, rootNamespace, contentType, title, style, top, list;
  QStringList structure; // element path of every division, with its class
};

Page ParsePage(const QString& text) {
  Page page;
  QXmlStreamReader xml(text);
  QStringList open;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isDTD()) page.doctype = xml.text().toString();
    if (!xml.isStartElement()) {
      if (xml.isEndElement()) open.removeLast();
      continue;
    }
    const QString name = xml.name().toString();
    // Nothing is open yet at the root element, so this has to run before the name is pushed.
    if (open.isEmpty()) page.rootNamespace = xml.namespaceUri().toString();
    const QString cls = xml.attributes().value("class").toString();
    open.append(cls.isEmpty() ? name : name + "." + cls);
    if (name == "meta" && xml.attributes().value("http-equiv") == QLatin1String("Content-Type"))
      page.contentType = xml.attributes().value("content").toString();
    if (name == "div") page.structure.append(open.join('>'));
    if (name == "title" || name == "style" || cls == "top" || cls == "list") {
      // Reads on to the element's own end tag and leaves the reader there, so the loop never meets
      // that end tag and the path has to be shortened here. Divisions nested inside would be
      // missing from structure.
      const QString content = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      open.removeLast();
      if (name == "title") page.title = content;
      if (name == "style") page.style = content;
      if (cls == "top") page.top = content;
      if (cls == "list") page.list = content;
    }
  }
  // Malformed XML ends the loop early; this reports it as a failure and still returns what was
  // read.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
  return page;
}

TEST(ReportTemplate, IsAnXhtmlPageWithBothPlaceholdersInTheirBoxes) {
  const QString text = LoadReportTemplate();
  for (const QChar c : text) ASSERT_LT(c.unicode(), 128) << "the template is plain ASCII";

  const Page page = ParsePage(text);
  EXPECT_TRUE(page.doctype.contains("-//W3C//DTD XHTML 1.0 Transitional//EN")) << page.doctype.toStdString();
  EXPECT_EQ(page.rootNamespace, "http://www.w3.org/1999/xhtml");
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.title, "Report");
  EXPECT_EQ(page.structure,
            QStringList({"html>body>div.container", "html>body>div.container>div.top",
                         "html>body>div.container>div.list"}));
  EXPECT_EQ(page.top, "%INSTALL_REPORT%");
  EXPECT_EQ(page.list, "%FILELIST%");
}

TEST(ReportTemplate, CarriesEveryRuleOfTheStyleSheet) {
  const auto expect = [](std::initializer_list<std::pair<const char*, const char*>> declarations) {
    Declarations rule;
    for (const auto& [property, value] : declarations) Declare(rule, property, value);
    return rule;
  };
  QMap<QString, Declarations> expected;
  expected["html"] = expect({{"overflow", "hidden"}});
  expected["body,td,th"] =
      expect({{"font-family", "Verdana, Geneva, sans-serif"}, {"font-size", "14px"}, {"color", "#FFF"}});
  expected["body"] = expect({{"background-color", "#000"}});
  expected[".container"] = expect({{"width", "509px"}, {"height", "322px"}, {"margin", "auto"}});
  expected[".top"] = expect({{"padding", "20px"}});
  expected[".top p"] = expect({{"margin", "0"}, {"text-indent", "20px"}});
  expected[".list"] = expect({{"margin", "0 20px 20px 20px"},
                              {"padding", "10px"},
                              {"background-color", "#F7F7F7"},
                              {"color", "#333"},
                              {"overflow", "auto"},
                              {"height", "160px"},
                              {"border", "1px solid #666"},
                              {"font-size", "12px"}});
  expected[".list p"] = expect({{"margin", "0 0 5px 0"},
                                {"border-top", "none"},
                                {"border-right", "none"},
                                {"border-left", "none"},
                                {"border-bottom", "1px solid #DFDFDF"}});
  expected[".NT"] = expect({{"color", "#666"}, {"font-weight", "bold"}});

  const auto sheet = StyleSheet(ParsePage(LoadReportTemplate()).style);
  // The selectors are compared first, so a rule added to the template fails here although the loop
  // below walks just the expected ones.
  EXPECT_EQ(QStringList(sheet.keys()).join(" | ").toStdString(), QStringList(expected.keys()).join(" | ").toStdString());
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(Text(sheet.value(it.key())), Text(it.value()));
  }
}

TEST(ReportTemplate, FillsThePlaceholdersIgnoringLetterCase) {
  const QString page = FillReportTemplate("<a>%install_report%</a><b>%FileList%</b>%FILELIST%", "R", "L");
  EXPECT_EQ(page, "<a>R</a><b>L</b>L");
}

} // namespace
} // namespace solvane
