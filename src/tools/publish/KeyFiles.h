#pragma once

#include "catalog/SignatureTerms.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace solvane {

// The files `solvane-publish keygen KEYDIR` writes.
struct KeyFilePaths {
  QString privateKey;   // KEYDIR/publisher.key: PEM, mode 0600, for --key
  QString publicPem;    // KEYDIR/publisher.pem: PEM, for the installer's setting
  QString publicBase64; // KEYDIR/publisher.pub: one line of base64, the same key for the setting
};

// Generates an Ed25519 key pair into `keyDir` (created when missing). Refuses
// to replace an existing private key, which would orphan every installer set
// up with its public half. Throws PublishError.
KeyFilePaths WriteKeyPair(const QString& keyDir);

// The PEM text of a private key file given with --key. Throws PublishError.
QByteArray ReadPrivateKey(const QString& path);

// The file beside a private key that lists the key rotations leading to it,
// oldest first, one "NEXT_KEY SIGNATURE" line each (base64 texts).
QString RotationFileBeside(const QString& privateKeyFile);

// The rotations beside the private key file, none when there is no such
// file. Throws PublishError when the file cannot be read, when a rotation is
// not signed by the key before it, or when the last one does not lead to
// this private key's public half: a channel signed with it would be refused.
QList<KeyRotation> ReadRotations(const QString& privateKeyFile, const QByteArray& privatePem);

struct RotationPaths {
  KeyFilePaths next;    // the next key pair's files
  QString rotation;     // its publisher.rotation
  bool generated = false; // the pair was made now (else it was there)
};

// `solvane-publish rotate-key OLD_KEY NEXT_KEYDIR`: makes a key pair in
// NEXT_KEYDIR unless one is there, and writes NEXT_KEYDIR/publisher.rotation:
// the rotations beside OLD_KEY, then the next key signed with OLD_KEY.
// Installers that trust the old key (or any key before it in the list)
// accept a channel signed with the next key and trust it from then on.
// Throws PublishError; an existing publisher.rotation is never replaced.
RotationPaths RotateKey(const QString& oldKeyFile, const QString& nextKeyDir);

} // namespace solvane
