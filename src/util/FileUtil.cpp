/*
 * Reads text resources and writes whole files, bringing line ends to CR LF on both paths. Writing
 * text splits it into lines, joins them again, encodes the result behind its byte-order mark and
 * hands the bytes to a QSaveFile, which replaces the target only after a successful flush. Reading
 * a resource finds its path ignoring case, decodes the bytes by their mark and passes them through
 * the same split and join.
 */
#include "util/FileUtil.h"

#include "util/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>

namespace solvane {
namespace {

QByteArray ByteOrderMark(TextEncoding encoding) {
  switch (encoding) {
  case TextEncoding::Utf8: return QByteArray("\xEF\xBB\xBF", 3);
  case TextEncoding::Utf16LE: return QByteArray("\xFF\xFE", 2);
  case TextEncoding::Utf16BE: return QByteArray("\xFE\xFF", 2);
  case TextEncoding::Ansi: break;
  }
  return {};
}

QByteArray Encode(const QString& text, TextEncoding encoding) {
  switch (encoding) {
  case TextEncoding::Utf8: return text.toUtf8();
  case TextEncoding::Utf16LE: return QStringEncoder(QStringConverter::Utf16LE).encode(text);
  case TextEncoding::Utf16BE: return QStringEncoder(QStringConverter::Utf16BE).encode(text);
  case TextEncoding::Ansi: return EncodeCp1252(text);
  }
  return {};
}


// The entry of folder whose name equals name ignoring case, preferring an exact match.
QString FindIgnoringCase(const QString& folder, const QString& name) {
  // The name is appended directly, so folder must already end with "/".
  const QString exact = folder + name;
  if (QFileInfo::exists(exact)) return exact;
  const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
  }
  return {};
}

} // namespace

QString WithSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

qint64 GetFileSizeByName(const QString& Path) {
  const QFileInfo info(Path);
  if (Path.isEmpty() || !info.exists()) return -1;
  return info.isDir() ? 0 : info.size();
}

QString DecodeByByteOrderMark(const QByteArray& bytes) {
  // Ansi must not be tested with this: its mark is empty and any byte array starts with an empty
  // one, so it would match everything. It is the fallback once the three real marks have failed.
  const auto hasMark = [&bytes](TextEncoding encoding) { return bytes.startsWith(ByteOrderMark(encoding)); };
  if (hasMark(TextEncoding::Utf8)) return QString::fromUtf8(bytes.mid(3));
  if (hasMark(TextEncoding::Utf16LE)) return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
  if (hasMark(TextEncoding::Utf16BE)) return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
  return DecodeCp1252(bytes);
}

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n') continue;
    lines.append(text.mid(start, i - start));
    // CR LF counts as one break. In "a\r\n\nb" the CR at 1 ends "a" and the LF at 2 is skipped, so
    // start is 3; the LF at 3 then ends an empty line, giving "a", "" and "b".
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

QString JoinLinesCrLf(const QStringList& lines) {
  QString result;
  for (const QString& line : lines) result += line + QStringLiteral("\r\n");
  return result;
}

// An empty text has no lines, so the file then holds just the mark, or nothing at all for Ansi.
void WriteTextFile(const QString& Path, const QString& Text, TextEncoding Encoding) {
  WriteBytesFile(Path, ByteOrderMark(Encoding) + Encode(JoinLinesCrLf(SplitTextLines(Text)), Encoding));
}

void WriteBytesFile(const QString& Path, const QByteArray& Bytes) {
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly))
    throw FileWriteError(QStringLiteral("Cannot write file %1: %2").arg(Path, file.errorString()));
  // The bytes must reach the file before it replaces the old one: on a full
  // drive a failed flush is the only sign, and commit would put an empty or
  // cut file in place.
  QString error;
  if (file.write(Bytes) != Bytes.size()) {
    error = file.errorString();
    file.cancelWriting();
  } else if (FlushAndCommit(file, &error)) {
    return;
  }
  throw FileWriteError(QStringLiteral("Cannot write file %1: %2").arg(Path, error));
}

// Error is overwritten even when the commit succeeds, so the return value alone tells success from
// failure.
bool FlushAndCommit(QSaveFile& File, QString* Error) {
  const bool flushed = File.flush();
  // Read before cancelWriting, which replaces the reason with its own.
  if (Error) *Error = File.errorString();
  if (!flushed) {
    File.cancelWriting();
    return false;
  }
  if (File.commit()) return true;
  // A failed commit has its own reason, which the text read after the flush cannot contain.
  if (Error) *Error = File.errorString();
  return false;
}

QString ReadResourceText(const QString& Name, const QString& Type) {
  // An empty Name would make the lookup below match the type folder itself.
  if (Name.isEmpty() || Type.isEmpty()) return {};
  const QString typeFolder = FindIgnoringCase(QStringLiteral(":/"), Type);
  if (typeFolder.isEmpty()) return {};
  const QString path = FindIgnoringCase(typeFolder + u'/', Name);
  if (path.isEmpty()) return {};
  QFile resource(path);
  if (!resource.open(QIODevice::ReadOnly)) return {};
  return JoinLinesCrLf(SplitTextLines(DecodeByByteOrderMark(resource.readAll())));
}

} // namespace solvane
