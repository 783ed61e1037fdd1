#pragma once

#include <QByteArray>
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

} // namespace solvane
