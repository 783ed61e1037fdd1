/*
 * Reads a file whole, then decodes it by its byte-order mark and rejoins its lines with CR LF.
 */
#include "catalog/ReadTextFile.h"

#include "catalog/TSAXParser.h"
#include "util/FileUtil.h"

#include <QFile>

namespace solvane {

QByteArray ReadFileBytes(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw FileReadError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  // readAll reports no failure itself and may return only part of the file, so the error state is
  // checked afterwards.
  if (file.error() != QFileDevice::NoError)
    throw FileReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
  return bytes;
}

QString TextFromFileBytes(const QByteArray& bytes) { return JoinLinesCrLf(SplitTextLines(DecodeByByteOrderMark(bytes))); }

QString ReadTextFile(const QString& FileName) { return TextFromFileBytes(ReadFileBytes(FileName)); }

} // namespace solvane
