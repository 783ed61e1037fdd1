#pragma once

#include "util/AppError.h"

#include <QByteArray>
#include <QString>

namespace solvane {

// A key that cannot be used, or a signature that does not verify.
class SignatureError : public AppError {
public:
  using AppError::AppError;
};

// The publisher's Ed25519 key pair, as the publisher writes it.
struct PublisherKeyPair {
  QByteArray privatePem; // PKCS#8 PEM
  QByteArray publicPem;  // SubjectPublicKeyInfo PEM
  QString publicBase64;  // the 32 raw bytes of the public key in base64, one line
};

PublisherKeyPair GeneratePublisherKey();

// The detached signature of `data`: the 64-byte Ed25519 signature in base64
// followed by a line end, so that it travels as plain text. Throws
// SignatureError when `privatePem` holds no Ed25519 private key.
QByteArray SignDetached(const QByteArray& privatePem, const QByteArray& data);

// Checks a detached signature (as SignDetached writes it) of `data` against
// the publisher's public key. `publicKey` is the installer's setting: the
// path of a PEM file, or the base64 text of the 32 raw bytes. Throws
// SignatureError saying why it failed (key unusable, signature malformed or
// wrong).
void VerifyDetached(const QString& publicKey, const QByteArray& data, const QByteArray& signature);

} // namespace solvane
