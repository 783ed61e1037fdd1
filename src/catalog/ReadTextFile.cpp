#include "catalog/ReadTextFile.h"

#include "catalog/SAXParser.h"
#include "util/Cp1252.h"
#include "util/FileUtil.h"

#include <QFile>
#include <QStringDecoder>

namespace solvane {
namespace {

QString DecodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
  if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
  return DecodeCp1252(bytes);
}

} // namespace

QByteArray ReadFileBytes(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw FileReadError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw FileReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
  return bytes;
}

QString TextFromFileBytes(const QByteArray& bytes) { return JoinLinesCrLf(SplitTextLines(DecodeText(bytes))); }

QString ReadTextFile(const QString& FileName) { return TextFromFileBytes(ReadFileBytes(FileName)); }

} // namespace solvane
