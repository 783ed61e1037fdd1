/*
 * Pins down what TSAXParser returns for small documents, mostly through tables of text and
 * expected result. A text enters through setXML or LoadFromFile, Scan steps through it part by
 * part, and CurTag, CurPartType and Curname describe the part just returned. Content, attributes
 * and skipping all work from that current part, so those tests first scan up to the wanted tag or
 * set one with setCurTag. The last tests cover file decoding, read errors and the check for a text
 * that was cut short, which has its answer once the scan has reached the end.
 */
#include "catalog/TSAXParser.h"

#include "ScanParts.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::Part;
using test::ScanAll;
using enum TPartType;

// One document with the parts expected from it, each given as type, name and exact text.
struct ScanCase {
  const char* label;
  QString xml;
  std::vector<Part> parts;
};

// Every case ends with Scan returning false after the listed parts; the name
// column of a character-data part is the name of the tag before it.
const std::vector<ScanCase>& ScanCases() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. In the names, just a space ends a name and the slash of an empty tag belongs to it:
  // "<B/>" is named "B/", and a tab does not split "A\tb". An unterminated "<A" comes out as a
  // part when no tag came before it, but after a returned tag, as in "<A></B", the tail is
  // dropped.
  static const std::vector<ScanCase> cases = {
      {"nested elements", "<A><B>text</B></A>",
       {{ptStartTag, "A", "<A>"}, {ptStartTag, "B", "<B>"}, {ptContent, "B", "text"},
        {ptEndTag, "B", "</B>"}, {ptEndTag, "A", "</A>"}}},
      {"blank runs between tags are skipped", "<A>\r\n\t <B/>  \n</A>",
       {{ptStartTag, "A", "<A>"}, {ptEmptyTag, "B/", "<B/>"}, {ptEndTag, "A", "</A>"}}},
      {"character data keeps its blanks", "<A> x </A>",
       {{ptStartTag, "A", "<A>"}, {ptContent, "A", " x "}, {ptEndTag, "A", "</A>"}}},
      {"empty-element document", "<R/>", {{ptEmptyTag, "R/", "<R/>"}}},
      {"blank text after the last tag is one last part", "<R>\n",
       {{ptStartTag, "R", "<R>"}, {ptContent, "R", "\n"}}},
      {"text after the last tag", "<A/>tail", {{ptEmptyTag, "A/", "<A/>"}, {ptContent, "A/", "tail"}}},
      {"text before the first tag", "x<A/>", {{ptContent, "", "x"}, {ptEmptyTag, "A/", "<A/>"}}},
      {"no tag at all", "hello", {{ptContent, "", "hello"}}},
      {"empty text", "", {}},
      {"unterminated tag as the whole text", "<A", {{ptStartTag, "", "<A"}}},
      {"unterminated tag after a tag", "<A></B", {{ptStartTag, "A", "<A>"}}},
      // Text before an unterminated "<" comes out once as character data and
      // once more inside the whole text, since no tag was ever returned.
      {"text then unterminated tag", "hi <A", {{ptContent, "", "hi "}, {ptContent, "", "hi <A"}}},
      {"comment is cut at its first '>'", "<!-- a > b -->",
       {{ptContent, "!--", "<!-- a >"}, {ptContent, "!--", " b -->"}}},
      {"CDATA is character data", "<A><![CDATA[x]]></A>",
       {{ptStartTag, "A", "<A>"}, {ptContent, "![CDATA[x]]", "<![CDATA[x]]>"}, {ptEndTag, "A", "</A>"}}},
      {"declaration is a start tag", "<?xml version=\"1.0\"?><R a=\"1\">x</R>",
       {{ptStartTag, "?xml", "<?xml version=\"1.0\"?>"}, {ptStartTag, "R", "<R a=\"1\">"},
        {ptContent, "R", "x"}, {ptEndTag, "R", "</R>"}}},
      {"only a space ends a name", "<A\tb=\"1\"><C\nd/>",
       {{ptStartTag, "A\tb=\"1\"", "<A\tb=\"1\">"}, {ptEmptyTag, "C\nd/", "<C\nd/>"}}},
      {"end tag with attributes-like tail", "</A x>", {{ptEndTag, "A", "</A x>"}}},
      {"stray '>' after a tag", "<A>>", {{ptStartTag, "A", "<A>"}, {ptContent, "A", ">"}}},
      {"'<' inside a tag", "<A<B>", {{ptStartTag, "A<B", "<A<B>"}}},
      {"nameless tags", "<></>", {{ptStartTag, "", "<>"}, {ptEndTag, "", "</>"}}},
  };
  return cases;
}

TEST(SAXParserScan, YieldsThePartsOfEachDocument) {
  for (const ScanCase& c : ScanCases()) {
    SCOPED_TRACE(c.label);
    TSAXParser parser;
    parser.setXML(c.xml);
    EXPECT_EQ(ScanAll(parser), c.parts);
    EXPECT_FALSE(parser.Scan()) << "end of text is sticky";
    // The failed Scan has also cleared the current part, so code after a loop cannot read the last
    // tag from it.
    EXPECT_TRUE(parser.CurTag().isEmpty());
  }
}

// Positions count from 1. In " <A>xy<B/>" the first tag spans 2 to 4, the text 5 to 6 and the last
// tag 7 to 10.
TEST(SAXParserScan, PositionsPointAtTheTagJustReturned) {
  TSAXParser parser;
  parser.setXML(" <A>xy<B/>");
  ASSERT_TRUE(parser.Scan()); // <A>
  EXPECT_EQ(parser.Ini, 2);
  EXPECT_EQ(parser.Fim, 4);
  ASSERT_TRUE(parser.Scan()); // xy: consumed up to the character before "<B/>"
  // After character data Ini already points at the tag that follows, while CurStart tells how many
  // characters are consumed, here 6.
  EXPECT_EQ(parser.Ini, 7);
  EXPECT_EQ(parser.CurStart(), 6);
  ASSERT_TRUE(parser.Scan()); // <B/>
  EXPECT_EQ(parser.Ini, 7);
  EXPECT_EQ(parser.Fim, 10);
  EXPECT_FALSE(parser.Scan());
  // Zero means that no further tag was found, which is free to use because positions start at 1.
  EXPECT_EQ(parser.Ini, 0);
}

TEST(SAXParserScan, FreshScannerHasNothingToScan) {
  TSAXParser parser;
  EXPECT_EQ(parser.CurStart(), 0);
  EXPECT_EQ(parser.Ini, 0);
  EXPECT_FALSE(parser.Scan());
  EXPECT_EQ(parser.CurPartType(), ptContent) << "an empty part reads as character data";
}

TEST(SAXParserScan, AssigningTextRestartsButKeepsTheLastPartUntilTheNextScan) {
  TSAXParser parser;
  parser.setXML("<X>");
  ASSERT_EQ(ScanAll(parser).size(), 1u);
  // Scans past the end first, so that the new text is assigned to a parser that has already
  // finished.
  ASSERT_FALSE(parser.Scan());

  parser.setXML("<A");
  // The position restarts at once, but the name still comes from the old text.
  EXPECT_EQ(parser.Curname(), "X");
  EXPECT_EQ(parser.CurStart(), 0);
  ASSERT_TRUE(parser.Scan());
  EXPECT_EQ(parser.CurTag(), "<A");
  EXPECT_EQ(parser.CurPartType(), ptStartTag);
  EXPECT_EQ(parser.Curname(), "X") << "an unterminated tag does not rename";

  parser.setXML("<B/>");
  EXPECT_EQ(ScanAll(parser), (std::vector<Part>{{ptEmptyTag, "B/", "<B/>"}}));
}

TEST(SAXParserScan, CurStartMovesTheScanPositionWithinTheText) {
  TSAXParser parser;
  parser.setXML("<A><B/></A>");
  // Three characters count as consumed, so scanning begins at "<B/>" and "<A>" is never returned.
  parser.setCurStart(3);
  EXPECT_EQ(ScanAll(parser), (std::vector<Part>{{ptEmptyTag, "B/", "<B/>"}, {ptEndTag, "A", "</A>"}}));

  parser.setXML("<A><B/></A>");
  parser.setCurStart(-5);
  EXPECT_EQ(parser.CurStart(), 0);
  EXPECT_EQ(ScanAll(parser).size(), 3u);

  parser.setXML("<A><B/></A>");
  parser.setCurStart(1000);
  // Clamped to the length of the text, 3 + 4 + 4 characters.
  EXPECT_EQ(parser.CurStart(), 11);
  EXPECT_EQ(ScanAll(parser), (std::vector<Part>{{ptStartTag, "A", "<A><B/></A>"}}))
      << "no tag was returned yet, so the whole text is the single part";
}

TEST(SAXParserScan, PartTypeFollowsTheTagText) {
  // The type is read from the text alone, without a scan. "</" wins even without its ">", "<!"
  // makes character data, and an ending "/>" separates empty tags from start tags.
  const struct {
    QString tag;
    TPartType type;
  } cases[] = {
      {"</A>", ptEndTag}, {"</", ptEndTag},       {"text", ptContent}, {"<!x>", ptContent},
      {"<A/>", ptEmptyTag}, {"<A>", ptStartTag}, {"<", ptStartTag},    {"", ptContent},
  };
  TSAXParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag.toStdString());
    parser.setCurTag(c.tag);
    EXPECT_EQ(parser.CurPartType(), c.type);
  }
}

TEST(SAXParserContent, IsTheRawInnerTextUpToTheFirstClosingTag) {
  // The search takes the first exact closing tag and does not count nesting: for
  // "<A><A>x</A>y</A>" it stops at the inner one and gives "<A>x". Without a closing tag the
  // result is empty, not the rest of the text.
  const struct {
    const char* label;
    QString xml;
    int scansToStartTag;
    QString content;
  } cases[] = {
      {"nested markup included", "<A><B>te<i>x</i>t</B></A>", 2, "te<i>x</i>t"},
      {"untrimmed, entities kept", "<A> a &amp; b </A>", 1, " a &amp; b "},
      {"closing tag missing", "<A><B>text</A>", 2, ""},
      {"same name nested ends early", "<A><A>x</A>y</A>", 1, "<A>x"},
      {"closing tag is case-sensitive", "<A>x</a></A>", 1, "x</a>"},
      {"empty element", "<A></A>", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TSAXParser parser;
    parser.setXML(c.xml);
    // Moves to the tag whose content is wanted; in the first case the second scan returns "<B>".
    for (int i = 0; i < c.scansToStartTag; ++i) ASSERT_TRUE(parser.Scan());
    ASSERT_EQ(parser.CurPartType(), ptStartTag);
    const qsizetype before = parser.CurStart();
    EXPECT_EQ(parser.CurContent(), c.content);
    EXPECT_EQ(parser.CurStart(), before) << "reading the content does not move the scanner";
  }
}

TEST(SAXParserContent, ScanStillWalksThroughTheInnerText) {
  TSAXParser parser;
  parser.setXML("<B>te<i>x</i>t</B>");
  ASSERT_TRUE(parser.Scan());
  ASSERT_EQ(parser.CurContent(), "te<i>x</i>t");
  // The parts inside come out although their text was already read as content. The final "t"
  // carries the name "i", since an end tag also sets the name.
  EXPECT_EQ(ScanAll(parser), (std::vector<Part>{{ptContent, "B", "te"}, {ptStartTag, "i", "<i>"},
                                                {ptContent, "i", "x"}, {ptEndTag, "i", "</i>"},
                                                {ptContent, "i", "t"}, {ptEndTag, "B", "</B>"}}));
}

TEST(SAXParserAttributes, FindsDoubleQuotedValuesBySubstring) {
  // A value is found by looking for the name followed by =" anywhere in the tag, so asking for
  // "name" hits the end of filename="a" and gives "a". Names are case-sensitive and single quotes
  // are not seen. The count is the number of =" pairs, which makes two in a="="". A value without
  // its closing quote exists but reads as empty.
  const struct {
    QString tag;
    QString name;
    bool exists;
    QString value;
    int count;
  } cases[] = {
      {"<f id=\"7\" name=\"x\">", "id", true, "7", 2},
      {"<f id=\"7\" name=\"x\">", "size", false, "", 2},
      {"<f id=\"7\" name=\"x\">", "name", true, "x", 2},
      {"<f id=7 name=\"x\">", "id", false, "", 1},
      {"<f id='7'>", "id", false, "", 0},
      {"<f ID=\"7\">", "id", false, "", 1},
      {"<f filename=\"a\" name=\"b\"/>", "name", true, "a", 2},
      {"<f id=\"\">", "id", true, "", 1},
      {"<f id=\"7>", "id", true, "", 1},
      {"<f a=\"=\"\">", "a", true, "=", 2},
  };
  TSAXParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE((c.tag + " / " + c.name).toStdString());
    parser.setCurTag(c.tag);
    EXPECT_EQ(parser.AttrExist(c.name), c.exists);
    EXPECT_EQ(parser.AttrValue(c.name), c.value);
    EXPECT_EQ(parser.AttrCount(), c.count);
  }
}

TEST(SAXParserAttributes, ReadTheTagJustScanned) {
  TSAXParser parser;
  parser.setXML("<list><file name=\"a.txt\" md5=\"0A\" size=\"12\"/></list>");
  ASSERT_TRUE(parser.Scan());
  // The first tag has no attributes; the values below belong to the tag of the second scan.
  EXPECT_EQ(parser.AttrCount(), 0);
  ASSERT_TRUE(parser.Scan());
  EXPECT_EQ(parser.Curname(), "file");
  EXPECT_EQ(parser.AttrValue("name"), "a.txt");
  EXPECT_EQ(parser.AttrValue("size"), "12");
  EXPECT_EQ(parser.AttrCount(), 3);
}

TEST(SAXParserSkipElement, LeavesTheScannerPastTheMatchingEndTag) {
  // The skip starts after the start tag was scanned and counts nested tags of the same name. In
  // the first case the depth goes 1, 2, 1, 0, so it ends after the second "</A>" and "<C>" comes
  // next. "<A/>" does not raise the depth, and without a matching end tag the rest of the text is
  // used up.
  const struct {
    const char* label;
    QString xml;
    QString element;
    int scansToStartTag;
    std::vector<Part> rest;
  } cases[] = {
      {"nested same name", "<A><A></A><B/></A><C>", "A", 1, {{ptStartTag, "C", "<C>"}}},
      {"empty tags never match", "<A><A/></A><C/>", "A", 1, {{ptEmptyTag, "C/", "<C/>"}}},
      {"inner element", "<R><A>x<A>y</A></A>z</R>", "A", 2, {{ptContent, "A", "z"}, {ptEndTag, "R", "</R>"}}},
      {"names are case-sensitive", "<A><a></A></a><C/>", "A", 1, {{ptEndTag, "a", "</a>"}, {ptEmptyTag, "C/", "<C/>"}}},
      {"missing end tag runs to the end", "<A><A></A>tail", "A", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TSAXParser parser;
    parser.setXML(c.xml);
    for (int i = 0; i < c.scansToStartTag; ++i) ASSERT_TRUE(parser.Scan());
    parser.SkipElement(c.element);
    EXPECT_EQ(ScanAll(parser), c.rest);
  }
}

TEST(SAXParserSkipElement, DepthBeyond16BitsSaturatesInsteadOfWrapping) {
  // 40000 nested <A>: the depth stops counting at 32767, so the skip ends after
  // 32767 end tags and the remaining 7233 are left for the caller.
  constexpr int kNesting = 40000;
  QString xml = QString("<A>").repeated(kNesting) + QString("</A>").repeated(kNesting) + "<C/>";
  TSAXParser parser;
  parser.setXML(xml);
  ASSERT_TRUE(parser.Scan());
  parser.SkipElement("A");
  const std::vector<Part> rest = ScanAll(parser, 2 * kNesting);
  // The 7233 end tags left over and the final "<C/>".
  ASSERT_EQ(rest.size(), 7234u);
  EXPECT_EQ(rest.front(), (Part{ptEndTag, "A", "</A>"}));
  EXPECT_EQ(rest.back(), (Part{ptEmptyTag, "C/", "<C/>"}));
}

class SAXParserLoadFromFile : public ::testing::Test {
protected:
  test::Sandbox sandbox;
};

TEST_F(SAXParserLoadFromFile, DropsLineBreaksAndDecodesTheCodePage) {
  // Line breaks go first, then a UTF-8 mark is looked for at the start, then the text is decoded.
  // The bytes C3 A9 therefore read as two characters without the mark and as one with it, and a
  // mark behind a leading line break still counts.
  const struct {
    const char* label;
    QByteArray bytes;
    QString xml;
  } cases[] = {
      {"LF", "<A>\nx</A>\n", "<A>x</A>"},
      {"CR LF", "<A>\r\nx</A>\r\n", "<A>x</A>"},
      {"lone CR", "<A>\rx</A>", "<A>x</A>"},
      {"LF CR and blank lines", "<A>\n\r\n\rx\n\n</A>", "<A>x</A>"},
      {"no final break", "<A>x</A>", "<A>x</A>"},
      {"empty file", "", ""},
      {"tabs and spaces stay", "<A> \tx</A>", "<A> \tx</A>"},
      {"UTF-8 without mark reads as Windows-1252", "<A>\xC3\xA9</A>", QString::fromUtf8("<A>Ã©</A>")},
      {"code page's own characters", "\x80\x99\xE9", QString::fromUtf8("€™é")},
      {"mark makes the rest UTF-8", "\xEF\xBB\xBF<A>\xC3\xA9</A>", QString::fromUtf8("<A>é</A>")},
      {"mark with line breaks", "\xEF\xBB\xBF<A>\r\n\xE2\x82\xAC\r\n</A>\r\n", QString::fromUtf8("<A>€</A>")},
      {"mark alone", "\xEF\xBB\xBF", ""},
      {"breaks are dropped before the mark is looked for", "\n\xEF\xBB\xBF\xC3\xA9", QString::fromUtf8("é")},
      {"mark later in the text stays as read", "x\xEF\xBB\xBF", QString::fromUtf8("xï»¿")},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = sandbox.write(QString("case%1.xml").arg(index++), c.bytes);
    TSAXParser parser;
    parser.LoadFromFile(path);
    EXPECT_EQ(parser.XML(), c.xml);
  }
}

TEST_F(SAXParserLoadFromFile, LinesAreScannedAsOneText) {
  const QString path = sandbox.write("lines.xml", "<A>\r\nx</A>\r\n");
  TSAXParser parser;
  parser.setXML("<old/>");
  // Moves the scanner off the start, so the parts below also show that loading a file begins again
  // from the front.
  ASSERT_TRUE(parser.Scan());
  parser.LoadFromFile(path);
  EXPECT_EQ(ScanAll(parser), (std::vector<Part>{{ptStartTag, "A", "<A>"}, {ptContent, "A", "x"},
                                                {ptEndTag, "A", "</A>"}}));
}

TEST_F(SAXParserLoadFromFile, FileErrorsRaiseAnAppErrorAndKeepTheText) {
  // Each fails in its own way; the last one opens, so the read result has to be checked as well as
  // the opening.
  const QString cases[] = {
      sandbox.file("missing.xml"),
      sandbox.path(),     // a folder
      "/proc/self/mem",   // opens, but reading at offset 0 fails
  };
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    TSAXParser parser;
    parser.setXML("<keep/>");
    EXPECT_THROW(parser.LoadFromFile(path), FileReadError);
    // The old text must not be touched until the whole file has been read.
    EXPECT_EQ(parser.XML(), "<keep/>");
  }
  TSAXParser parser;
  // The same missing file matches both error types, so a caller that catches AppError also gets
  // FileReadError.
  EXPECT_THROW(parser.LoadFromFile(sandbox.file("missing.xml")), AppError);
}

// Whether a text was whole is known once the scan has ended: a "<" without
// its ">" or an element still open means it was cut.
TEST(SAXParserCut, ATextEndingInsideATagOrAnOpenElementIsCutShort) {
  // An end tag closes the nearest open element of its name together with everything opened inside
  // it, and one with no partner closes nothing. The place named is the innermost open element, but
  // an unfinished tag comes first: "<A><B>x</B" reports the tag, though elements are open too.
  const struct {
    const char* xml;
    bool cut;
    const char* place; // CutPlace() when cut
  } cases[] = {
      {"", false, ""},
      {"hello", false, ""},
      {"<A><B>x</B></A>", false, ""},
      {"<?xml version=\"1.0\"?>\n<A/>\n", false, ""},  // the declaration opens nothing
      {"<!-- c --><A>x</A> \r\n", false, ""},
      {"<A><br>x<p>y</A>", false, ""},                  // HTML left open inside A ends with A
      {"<Module><NAME>x</name></MODULE>", false, ""},   // names pair ignoring case
      {"</stray><A></A>", false, ""},
      {"<A></A></a><B>", true, "inside the element \"B\""},  // a name closed before stays closed
      {"<A><b><B><c></a>", false, ""},                  // closes every element opened inside
      {"<\xC3\x89></\xC3\xA9>", true, "inside the element \"\xC3\x89\""}, // only ASCII case is ignored
      {"<A><B>x</B>", true, "inside the element \"A\""},
      {"<A><B>x", true, "inside the element \"B\""},
      {"<A><B>x</B", true, "inside a tag"},
      {"<A", true, "inside a tag"},
      {"<A></A><B", true, "inside a tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    TSAXParser parser;
    // Decoded as UTF-8 so that the two accented letters become single characters, which must not
    // pair although they differ just in case.
    parser.setXML(QString::fromUtf8(c.xml));
    // The scan must have run to its end before the question below means anything. The cap keeps a
    // scanner that never ends from hanging the test.
    for (int i = 0; i < 100 && parser.Scan(); ++i) {
    }
    EXPECT_EQ(parser.EndedCutShort(), c.cut);
    if (c.cut) {
      EXPECT_EQ(parser.CutPlace(), QString::fromUtf8(c.place));
      EXPECT_THROW(parser.RequireWhole("The list"), CutDocumentError);
    } else {
      EXPECT_NO_THROW(parser.RequireWhole("The list"));
    }
  }
  // A new text starts a new count.
  TSAXParser parser;
  // Leaves an element open. If it were still remembered after the next setXML, the complete second
  // text would count as cut.
  parser.setXML("<A>");
  while (parser.Scan()) {
  }
  parser.setXML("<A></A>");
  while (parser.Scan()) {
  }
  EXPECT_FALSE(parser.EndedCutShort());
}

} // namespace
} // namespace solvane
