#include "catalog/TSAXParser.h"

#include "catalog/ReadTextFile.h"

#include "util/Cp1252.h"


#include <algorithm>
#include <cstdint>
#include <limits>

namespace solvane {
namespace {

// 1-based position of the first `c` at or after 1-based `from`; 0 when absent.
qsizetype PosFrom(const QString& text, QChar c, qsizetype from) {
  if (from < 1 || from > text.size()) return 0;
  return text.indexOf(c, from - 1) + 1;
}

// The characters from 1-based `first` through 1-based `last`.
QString Between(const QString& text, qsizetype first, qsizetype last) {
  if (first < 1) first = 1;
  if (last > text.size()) last = text.size();
  return last < first ? QString() : text.mid(first - 1, last - first + 1);
}

bool HasNonBlank(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 32; });
}

const QString kAttrOpen = QStringLiteral("=\"");

} // namespace

void TSAXParser::setXML(const QString& xml) {
  FXML = xml;
  Ini = 0;
  Fim = 0;
  First = true;
  EndFile = false;
  open_.Clear();
  endedInsideTag_ = false;
}

void TSAXParser::setCurStart(qsizetype position) {
  Fim = std::clamp<qsizetype>(position, 0, FXML.size());
}

bool TSAXParser::Scan() {
  FCurTag.clear();
  if (EndFile) return false;

  Fim = std::clamp<qsizetype>(Fim, 0, FXML.size()); // Fim is public: never trust it
  Ini = PosFrom(FXML, u'<', Fim + 1);

  // Character data between the last part and the next "<"; blank runs are skipped.
  if (Ini != 0) {
    const QStringView gap = QStringView(FXML).mid(Fim, Ini - 1 - Fim);
    if (HasNonBlank(gap)) {
      FCurTag = gap.toString();
      Fim = Ini - 1;
      return true;
    }
    Fim = PosFrom(FXML, u'>', Ini + 1);
  } else {
    FCurTag = Between(FXML, Fim + 1, FXML.size());
  }

  if (Ini != 0 && Fim != 0) {
    First = false;
    FCurTag = Between(FXML, Ini, Fim);
    DeriveName();
    const TPartType kind = CurPartType();
    if (kind == TPartType::ptStartTag) open_.Opened(FCurName);
    else if (kind == TPartType::ptEndTag) open_.Closed(FCurName);
    return true;
  }

  // No further complete tag: the rest after the last tag is one last part;
  // a text that never had a complete tag is returned once, whole.
  endedInsideTag_ = Ini != 0;
  if (!First || FXML.isEmpty()) {
    EndFile = true;
    return !FCurTag.isEmpty();
  }
  FCurTag = FXML;
  First = false;
  EndFile = true;
  return true;
}

bool TSAXParser::EndedCutShort() const { return endedInsideTag_ || open_.Depth() > 0; }

QString TSAXParser::CutPlace() const {
  if (endedInsideTag_) return QStringLiteral("inside a tag");
  if (open_.Depth() == 0) return QStringLiteral("after its last element");
  return QStringLiteral("inside the element \"%1\"").arg(open_.Innermost());
}

void TSAXParser::RequireWhole(const QString& document) const {
  if (EndedCutShort())
    throw CutDocumentError(QStringLiteral("%1 ends %2: it was cut short.").arg(document, CutPlace()));
}

void TSAXParser::DeriveName() {
  // Only a space ends a name; FCurTag is a whole tag here, so it ends with ">".
  qsizetype p = FCurTag.indexOf(u' ') + 1;
  if (p == 0) p = FCurTag.indexOf(u'>') + 1;
  if (FCurTag.startsWith(QStringLiteral("</")))
    FCurName = Between(FCurTag, 3, p - 1);
  else
    FCurName = Between(FCurTag, 2, p - 1);
}

TPartType TSAXParser::CurPartType() const {
  if (FCurTag.startsWith(QStringLiteral("</"))) return TPartType::ptEndTag;
  if (FCurTag.isEmpty() || FCurTag[0] != u'<' || (FCurTag.size() > 1 && FCurTag[1] == u'!'))
    return TPartType::ptContent;
  if (FCurTag.endsWith(QStringLiteral("/>"))) return TPartType::ptEmptyTag;
  return TPartType::ptStartTag;
}

QString TSAXParser::CurContent() const {
  const QString closing = QStringLiteral("</") + FCurName + QStringLiteral(">");
  const qsizetype start = std::clamp<qsizetype>(Fim, 0, FXML.size());
  const qsizetype found = FXML.indexOf(closing, start);
  return found < 0 ? QString() : FXML.mid(start, found - start);
}

QString TSAXParser::AttrValue(const QString& value) const {
  const QString pattern = value + kAttrOpen;
  const qsizetype found = FCurTag.indexOf(pattern);
  if (found < 0) return QString();
  const qsizetype start = found + pattern.size();
  const qsizetype quote = FCurTag.indexOf(u'"', start);
  return quote < 0 ? QString() : FCurTag.mid(start, quote - start);
}

bool TSAXParser::AttrExist(const QString& value) const {
  return FCurTag.contains(value + kAttrOpen);
}

int TSAXParser::AttrCount() const {
  return static_cast<int>(FCurTag.count(kAttrOpen));
}

void TSAXParser::SkipElement(const QString& element) {
  // A 16-bit depth that saturates instead of wrapping: nesting deeper than
  // 32767 levels of the same name is not tracked past that depth.
  std::int16_t depth = 1;
  while (depth > 0) {
    if (!Scan()) break;
    if (FCurName != element) continue;
    const TPartType kind = CurPartType();
    if (kind == TPartType::ptStartTag && depth < std::numeric_limits<std::int16_t>::max())
      ++depth;
    else if (kind == TPartType::ptEndTag)
      --depth;
  }
}

void TSAXParser::LoadFromFile(const QString& FileName) {
  const QByteArray bytes = ReadFileBytes(FileName);

  // Read line by line and joined with nothing between: CR LF, LF and a lone CR
  // all end a line, so every CR and LF simply disappears.
  QString text = DecodeCp1252(bytes);
  text.removeIf([](QChar c) { return c == u'\r' || c == u'\n'; });

  static const QString kUtf8MarkInCp1252 = QStringLiteral(u"\u00EF\u00BB\u00BF");
  if (text.startsWith(kUtf8MarkInCp1252)) text = QString::fromUtf8(EncodeCp1252(text.mid(3)));
  setXML(text);
}

} // namespace solvane
