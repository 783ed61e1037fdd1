/*
 * Computes SHA-256 digests as hex text through QCryptographicHash and compares them.
 */
#include "util/Sha256.h"

#include <QCryptographicHash>
#include <QFile>

namespace solvane {

QString BytesSHA256(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString FileSHA256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The file's error state is checked too, so a partly read file yields no digest.
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return {};
  return QString::fromLatin1(hash.result().toHex());
}

bool SameSHA256(const QString& digest, const QString& expected) {
  // The empty digest of a failed FileSHA256 can't equal 64 characters.
  return expected.size() == 64 && digest.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace solvane
