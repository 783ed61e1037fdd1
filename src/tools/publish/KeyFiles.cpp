#include "tools/publish/KeyFiles.h"

#include "catalog/Signature.h"
#include "tools/publish/PublishError.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace solvane {
namespace {

// Created with the given mode from the start, so the private key is never
// readable by others, not even for a moment.
void WriteNewFile(const QString& path, const QByteArray& bytes, mode_t mode) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    throw PublishError(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw PublishError(QStringLiteral("cannot write %1").arg(path));
    }
    written += n;
  }
  if (::close(fd) != 0) throw PublishError(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

KeyFilePaths WriteKeyPair(const QString& keyDir) {
  const QString dir = WithSlash(QDir(keyDir).absolutePath());
  if (!QDir().mkpath(dir)) throw PublishError(QStringLiteral("cannot create the key folder %1").arg(dir));
  const KeyFilePaths paths{dir + QStringLiteral("publisher.key"), dir + QStringLiteral("publisher.pem"),
                           dir + QStringLiteral("publisher.pub")};
  for (const QString& path : {paths.privateKey, paths.publicPem, paths.publicBase64})
    if (QFile::exists(path)) throw PublishError(QStringLiteral("%1 exists already; it is not replaced").arg(path));
  try {
    const PublisherKeyPair pair = GeneratePublisherKey();
    WriteNewFile(paths.privateKey, pair.privatePem, 0600);
    WriteNewFile(paths.publicPem, pair.publicPem, 0644);
    WriteNewFile(paths.publicBase64, pair.publicBase64.toLatin1() + '\n', 0644);
  } catch (const SignatureError& e) {
    throw PublishError(e.message());
  }
  return paths;
}

QByteArray ReadPrivateKey(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read the private key %1: %2").arg(path, file.errorString()));
  return file.readAll();
}

} // namespace solvane
