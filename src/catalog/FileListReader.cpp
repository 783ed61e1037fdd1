/*
 * Reads a per-module file list as a stream: ScanFileList fills one shared set of values from the
 * start tags and hands it to the callback at each "file" end tag, while the two path helpers
 * derive names from its url.
 */
#include "catalog/FileListReader.h"

#include "catalog/TextValues.h"
#include "util/TextUtil.h"

namespace solvane {

QString FileListValues::FileName() const {
  QString name = url;
  return name.replace(u'\\', u'/');
}

// "bin\tool.dll.7z" gives "bin/tool.dll".
QString FileListValues::InstalledPath() const {
  QString path = url;
  path.remove(QStringLiteral(".7z"), Qt::CaseInsensitive);
  return path.replace(u'\\', u'/');
}

void ScanFileList(TSAXParser& parser, FileListValues& values, qint64& total, const std::function<bool()>& stop,
                  const std::function<void(const FileListValues&)>& onEntry) {
  while (!stop() && parser.Scan()) {
    const TPartType kind = parser.CurPartType();
    const QString& tag = parser.Curname();
    if (kind == TPartType::ptStartTag) {
      if (tag == u"url") {
        values.url = AsciiLower(parser.CurContent());
      } else if (tag == u"size") {
        const QString text = parser.CurContent();
        if (IsNumeric(text)) {
          values.size = SizeFromText(text);
          // The total grows at the size tag, before the entry's end tag hands the entry over.
          if (__builtin_add_overflow(total, values.size, &total))
            throw ConvertError(QStringLiteral("The sizes of the file list overflow the total at '%1'").arg(text));
        }
      } else if (tag == u"format") {
        values.format = AsciiUpper(parser.CurContent());
      } else if (tag == u"MD5") {
        values.MD5 = parser.CurContent();
      } else if (tag == u"SHA256") {
        values.SHA256 = parser.CurContent();
      }
    } else if (kind == TPartType::ptEndTag && tag == u"file") {
      onEntry(values);
    }
  }
  // A scan ended by `stop` may well be inside an element, so only a full one is checked for a cut.
  if (!stop()) parser.RequireWhole(QStringLiteral("The file list"));
}

} // namespace solvane
