#include "util/FileMD5.h"

#include <QCryptographicHash>
#include <QFile>

#include <vector>

namespace solvane {
namespace {

// 64 KiB chunks: measured about 5 % faster than 8 KiB on a warm page cache,
// while 256 KiB and more were slower again (the chunk no longer stays in the
// CPU cache between the read and the digest).
constexpr std::size_t kReadChunk = 64 * 1024;

} // namespace

QString FileMD5(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return QStringLiteral("Invalid file path");

  QCryptographicHash hash(QCryptographicHash::Md5);
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    const qint64 got = file.read(buffer.data(), buffer.size());
    if (got < 0) return QStringLiteral("Invalid hash");
    if (got == 0) break;
    hash.addData(QByteArrayView(buffer.data(), got));
  }
  return QString::fromLatin1(hash.result().toHex().toUpper());
}

} // namespace solvane
