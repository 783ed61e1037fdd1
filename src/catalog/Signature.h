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

// The installer's key setting cannot be used: a file that is missing or
// unreadable, a file or text holding a private key, or no public key at all.
class PublisherKeyError : public SignatureError {
public:
  using SignatureError::SignatureError;
};

PublisherKeyPair GeneratePublisherKey();

// The detached signature of `data`: the 64-byte Ed25519 signature in base64
// followed by a line end, so that it travels as plain text. Throws
// SignatureError when `privatePem` holds no Ed25519 private key.
QByteArray SignDetached(const QByteArray& privatePem, const QByteArray& data);

// Throws PublisherKeyError, naming the file, when the installer's key
// setting holds no usable public key. The setting is the base64 text of the
// 32 raw bytes, or the path of a file holding a PEM public key or that text.
void CheckPublicKey(const QString& publicKey);

// Checks a detached signature (as SignDetached writes it) of `data` against
// the publisher's public key (the setting as CheckPublicKey takes it). Throws
// PublisherKeyError when the key is unusable and SignatureError when the
// signature is malformed or wrong.
void VerifyDetached(const QString& publicKey, const QByteArray& data, const QByteArray& signature);

// The key the setting names (as CheckPublicKey takes it) as the base64 text
// of its 32 raw bytes, the form publisher.pub holds. Throws PublisherKeyError.
QString PublicKeyText(const QString& publicKey);

// Whether `text` is that base64 text (and nothing that could name a file).
bool IsPublicKeyText(const QString& text);

// The public half of a private key, as that base64 text. Throws
// SignatureError when `privatePem` holds no Ed25519 private key.
QString PublicKeyOfPrivate(const QByteArray& privatePem);

// A key rotation: the holder of the current private key vouches for the next
// public key (its base64 text). The statement signed is not a catalogue, so
// neither signature can pass for the other. SignKeyRotation throws
// SignatureError; VerifyKeyRotation throws as VerifyDetached does.
QByteArray SignKeyRotation(const QByteArray& privatePem, const QString& nextKey);
void VerifyKeyRotation(const QString& publicKey, const QString& nextKey, const QByteArray& signature);

} // namespace solvane
