/*
 * Creates, reads and rotates the publisher's key files. A rotation file is a chain in which each
 * entry names a next key and carries a signature made with the key before it, and the last entry
 * must name the public half of the private key beside it. RotateKey reads and checks the old
 * chain, finds or makes the next key pair, and writes the chain with one more entry into the new
 * folder. New files are created exclusively, so existing ones are not overwritten, and signature
 * errors in key handling reach the caller as PublishError.
 */
#include "tools/publish/KeyFiles.h"

#include "catalog/Signature.h"
#include "tools/publish/PublishError.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
  // O_EXCL makes the call fail when the path exists, which also covers a file that appears after a
  // caller's own exists() check.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    throw PublishError(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  qsizetype written = 0;
  // write() may take only part of the bytes or be interrupted by a signal, so the loop continues
  // from what was written and retries on EINTR.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw PublishError(QStringLiteral("cannot write %1").arg(path));
    }
    written += n;
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) throw PublishError(QStringLiteral("cannot write %1").arg(path));
}

KeyFilePaths KeyPathsIn(const QString& keyDir) {
  const QString dir = WithSlash(QDir(keyDir).absolutePath());
  return {dir + QStringLiteral("publisher.key"), dir + QStringLiteral("publisher.pem"),
          dir + QStringLiteral("publisher.pub")};
}

QString PublicHalf(const QByteArray& privatePem, const QString& path) {
  try {
    return PublicKeyOfPrivate(privatePem);
  } catch (const SignatureError& e) {
    throw PublishError(QStringLiteral("%1: %2").arg(path, e.message()));
  }
}

// Writes the format ReadRotations parses: key, one space, signature, line break. Trimming the
// signature keeps a trailing line break from splitting the entry.
QByteArray RotationsText(const QList<KeyRotation>& rotations) {
  QByteArray text;
  for (const KeyRotation& r : rotations) text += r.nextKey.toLatin1() + ' ' + r.signature.trimmed() + '\n';
  return text;
}

} // namespace

KeyFilePaths WriteKeyPair(const QString& keyDir) {
  const QString dir = WithSlash(QDir(keyDir).absolutePath());
  if (!QDir().mkpath(dir)) throw PublishError(QStringLiteral("cannot create the key folder %1").arg(dir));
  const KeyFilePaths paths = KeyPathsIn(dir);
  // All three paths are checked before a key is generated, so one leftover file stops the call
  // without leaving part of a new pair.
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

QString RotationFileBeside(const QString& privateKeyFile) {
  return WithSlash(QFileInfo(privateKeyFile).absolutePath()) + QStringLiteral("publisher.rotation");
}

// Example: for the lines "B sigB" and "C sigC", sigC is checked against key B, and C must be the
// public half of `privatePem`. The key before B is not in the file, so checking starts at the
// second entry.
QList<KeyRotation> ReadRotations(const QString& privateKeyFile, const QByteArray& privatePem) {
  const QString path = RotationFileBeside(privateKeyFile);
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  QList<KeyRotation> rotations;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // The line break that ends the file yields an empty last piece, which is skipped like any
    // blank line.
    if (line.trimmed().isEmpty()) continue;
    // simplified() reduces runs of spaces and tabs, and a carriage return at the end, so a valid
    // line splits into exactly two parts.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != 2 || !IsPublicKeyText(QString::fromLatin1(parts.at(0))))
      throw PublishError(QStringLiteral("%1 holds a line that is not a key and its signature").arg(path));
    const KeyRotation rotation{QString::fromLatin1(parts.at(0)), parts.at(1)};
    if (!rotations.isEmpty()) {
      try {
        VerifyKeyRotation(rotations.last().nextKey, rotation.nextKey, rotation.signature);
      } catch (const SignatureError&) {
        throw PublishError(QStringLiteral("in %1 the rotation to %2 is not signed by the key before it")
                               .arg(path, rotation.nextKey));
      }
    }
    rotations.append(rotation);
  }
  // An empty chain has no last key to compare and is returned as it is.
  if (!rotations.isEmpty() && rotations.last().nextKey != PublicHalf(privatePem, privateKeyFile))
    throw PublishError(QStringLiteral("%1 leads to the key %2, not to %3: installers would refuse the channel")
                           .arg(path, rotations.last().nextKey, privateKeyFile));
  return rotations;
}

RotationPaths RotateKey(const QString& oldKeyFile, const QString& nextKeyDir) {
  const QByteArray oldPem = ReadPrivateKey(oldKeyFile);
  const QString oldPublic = PublicHalf(oldPem, oldKeyFile);
  QList<KeyRotation> rotations = ReadRotations(oldKeyFile, oldPem);
  // Tested with >= because one entry is about to be added: a chain already at the limit has no
  // room. This and the check for an existing rotation file come before WriteKeyPair, so a refusal
  // there leaves no new key behind.
  if (rotations.size() >= kMaxKeyRotations)
    throw PublishError(QStringLiteral("%1 already holds %2 rotations, the most installers follow; start a new "
                                      "chain from a key the installers are given")
                           .arg(RotationFileBeside(oldKeyFile))
                           .arg(rotations.size()));

  RotationPaths paths;
  paths.next = KeyPathsIn(nextKeyDir);
  paths.rotation = RotationFileBeside(paths.next.privateKey);
  if (QFile::exists(paths.rotation))
    throw PublishError(QStringLiteral("%1 exists already; it is not replaced").arg(paths.rotation));
  // Only the private key file decides whether a pair is there. A run that stopped after generating
  // the pair but before creating the rotation file can therefore be repeated and picks up the same
  // key.
  if (!QFile::exists(paths.next.privateKey)) {
    paths.next = WriteKeyPair(nextKeyDir);
    paths.generated = true;
  }
  // Reads the key back from disk, so a new pair and an existing one take the same path.
  const QString nextPublic = PublicHalf(ReadPrivateKey(paths.next.privateKey), paths.next.privateKey);
  if (nextPublic == oldPublic)
    throw PublishError(QStringLiteral("%1 and %2 are the same key").arg(oldKeyFile, paths.next.privateKey));
  try {
    // Signed with the old private key, which is what lets a holder of the old public key verify
    // the step to the next one.
    rotations.append({nextPublic, SignKeyRotation(oldPem, nextPublic).trimmed()});
  } catch (const SignatureError& e) {
    throw PublishError(e.message());
  }
  // Written last, once the old chain, the next key and the new signature have all been obtained.
  WriteNewFile(paths.rotation, RotationsText(rotations), 0644);
  return paths;
}

} // namespace solvane
