/*
 * Makes and checks Ed25519 signatures through OpenSSL, with keys and signatures carried as text.
 * The checking side goes through LoadPublicKey, which turns the setting into a key or throws
 * PublisherKeyError; the signing side reads a PEM private key and throws SignatureError. Key
 * rotations reuse the same signing and checking over a short statement instead of a catalogue.
 * OpenSSL objects live in the smart pointers below, so a throw at a later step still frees them.
 */
#include "catalog/Signature.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace solvane {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

constexpr qsizetype kPublicKeySize = 32;
constexpr qsizetype kSignatureSize = 64;

// A read-only BIO over `bytes`, which must stay alive as long as the BIO.
BioPtr ReadBio(const QByteArray& bytes) {
  BioPtr bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
  if (!bio) throw SignatureError(QStringLiteral("out of memory"));
  return bio;
}

// Copies the bytes out, since data points into the BIO's own buffer and dies with it.
QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

QString RawPublicKeyText(EVP_PKEY* key) {
  QByteArray publicRaw(kPublicKeySize, '\0');
  size_t size = static_cast<size_t>(publicRaw.size());
  // size goes in as the room available and comes back as the bytes written, so both the call and
  // the length are checked.
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicRaw.data()), &size) != 1 ||
      size != static_cast<size_t>(kPublicKeySize))
    throw SignatureError(QStringLiteral("cannot read the raw public key"));
  return QString::fromLatin1(publicRaw.toBase64());
}

// What a rotation signs: a fixed lead no catalogue starts with, then the key.
QByteArray RotationStatement(const QString& nextKey) {
  // Signing and verifying both build the statement here and must get identical bytes, so the key
  // is trimmed and white space around it does not matter.
  return QByteArrayLiteral("solvane key rotation\n") + nextKey.trimmed().toLatin1() + '\n';
}

// Takes a key straight from a PEM read, where null means that nothing could be parsed, and hands
// ownership back only for the right type.
KeyPtr RequireEd25519(KeyPtr key, const QString& what) {
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw SignatureError(QStringLiteral("%1 is not an Ed25519 key").arg(what));
  return key;
}

bool HoldsPrivateKey(const QByteArray& text) { return text.contains("PRIVATE KEY"); }

// The 32 raw key bytes when `text` is their base64 text, as publisher.pub
// holds it.
KeyPtr RawKeyFromText(const QByteArray& text) {
  // Strict decoding makes a PEM text or a path with a dot in it fail here instead of yielding odd
  // bytes; 32 bytes take 44 base64 characters. Null means the text is not in this form, and
  // LoadPublicKey then tries the next one.
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != kPublicKeySize) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                            static_cast<size_t>(decoded.decoded.size())));
}

// The key the setting names: its base64 text, or a file holding a PEM public
// key or that text. Every way it can be wrong is the setting's fault, not the
// channel's, and the message names the file.
KeyPtr LoadPublicKey(const QString& setting) {
  const QString trimmed = setting.trimmed();
  // Comes first because the messages further down quote the setting, and a pasted private key must
  // not end up in them.
  if (HoldsPrivateKey(trimmed.toLatin1()))
    throw PublisherKeyError(QStringLiteral("the key setting holds a private key; give the public key instead"));
  // The key text wins over a file of the same name, so a path is looked up only when the setting
  // does not decode to 32 bytes.
  if (KeyPtr key = RawKeyFromText(trimmed.toLatin1())) return key;
  const QFileInfo info(trimmed);
  if (!info.exists())
    throw PublisherKeyError(QStringLiteral("the key setting names the file %1, which does not exist").arg(trimmed));
  QFile file(trimmed);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly))
    throw PublisherKeyError(QStringLiteral("the key setting's file %1 cannot be read").arg(trimmed));
  const QByteArray content = file.readAll(); // the BIO reads from it, so it must outlive the BIO
  if (HoldsPrivateKey(content))
    throw PublisherKeyError(
        QStringLiteral("the key setting's file %1 holds a private key; give the public key (publisher.pem or "
                       "publisher.pub) instead, and keep the private key secret")
            .arg(trimmed));
  if (KeyPtr key = RawKeyFromText(content)) return key;
  const BioPtr bio = ReadBio(content);
  KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key)
    throw PublisherKeyError(
        QStringLiteral("the key setting's file %1 holds no public key (neither PEM nor the base64 text of "
                       "publisher.pub)")
            .arg(trimmed));
  // Not RequireEd25519, which would throw a plain SignatureError and hide that the setting is at
  // fault.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw PublisherKeyError(QStringLiteral("the key setting's file %1 holds a key that is not Ed25519").arg(trimmed));
  return key;
}

} // namespace

PublisherKeyPair GeneratePublisherKey() {
  const KeyContextPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1)
    throw SignatureError(QStringLiteral("cannot generate an Ed25519 key"));
  const KeyPtr key(raw);

  PublisherKeyPair pair;
  const BioPtr privateBio(BIO_new(BIO_s_mem()));
  const BioPtr publicBio(BIO_new(BIO_s_mem()));
  // Without a cipher or passphrase the private key is written as unencrypted PEM.
  if (!privateBio || !publicBio ||
      PEM_write_bio_PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1)
    throw SignatureError(QStringLiteral("cannot write the key as PEM"));
  pair.privatePem = BioBytes(privateBio.get());
  pair.publicPem = BioBytes(publicBio.get());

  pair.publicBase64 = RawPublicKeyText(key.get());
  return pair;
}

QByteArray SignDetached(const QByteArray& privatePem, const QByteArray& data) {
  const BioPtr bio = ReadBio(privatePem);
  const KeyPtr key = RequireEd25519(KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)),
                                    QStringLiteral("the private key"));
  const DigestContextPtr context(EVP_MD_CTX_new());
  QByteArray signature(kSignatureSize, '\0');
  size_t size = static_cast<size_t>(signature.size());
  // No digest is named because Ed25519 does its own hashing; it also signs in one call over the
  // whole data, not piece by piece.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size())) != 1 ||
      size != static_cast<size_t>(kSignatureSize))
    throw SignatureError(QStringLiteral("cannot sign with the private key"));
  return signature.toBase64() + '\n';
}

void CheckPublicKey(const QString& publicKey) {
  if (!LoadPublicKey(publicKey)) throw PublisherKeyError(QStringLiteral("the key setting holds no usable key"));
}

void VerifyDetached(const QString& publicKey, const QByteArray& data, const QByteArray& signature) {
  // The key is loaded before the signature is looked at, so an unusable setting is reported as
  // such even when the signature is malformed too.
  const KeyPtr key = LoadPublicKey(publicKey);
  if (!key) throw PublisherKeyError(QStringLiteral("the key setting holds no usable key"));
  // Trimming drops the line end SignDetached adds; 64 bytes then take 88 characters.
  const auto raw = QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!raw || raw.decoded.size() != kSignatureSize)
    throw SignatureError(QStringLiteral("the signature is not the base64 text of 64 bytes"));
  const DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    throw SignatureError(QStringLiteral("cannot set up the signature check"));
  // Only 1 means a match; 0 is a wrong signature and a negative value an error, and both are
  // refused.
  if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(raw.decoded.constData()),
                       static_cast<size_t>(raw.decoded.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
    throw SignatureError(QStringLiteral("the signature does not match the publisher key"));
}

QString PublicKeyText(const QString& publicKey) {
  const KeyPtr key = LoadPublicKey(publicKey);
  if (!key) throw PublisherKeyError(QStringLiteral("the key setting holds no usable key"));
  // The setting is at fault here too, so the error changes type and callers see a
  // PublisherKeyError.
  try {
    return RawPublicKeyText(key.get());
  } catch (const SignatureError& e) {
    throw PublisherKeyError(e.message());
  }
}

// Does not touch the file system, so AcceptSignedCatalogue can screen a rotation's next key with
// it before PublicKeyText, which would take other text as a path.
bool IsPublicKeyText(const QString& text) { return RawKeyFromText(text.toLatin1()) != nullptr; }

QString PublicKeyOfPrivate(const QByteArray& privatePem) {
  const BioPtr bio = ReadBio(privatePem);
  const KeyPtr key = RequireEd25519(KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)),
                                    QStringLiteral("the private key"));
  return RawPublicKeyText(key.get());
}

QByteArray SignKeyRotation(const QByteArray& privatePem, const QString& nextKey) {
  // A signature over text that is no key would vouch for nothing usable, so the key is parsed
  // first.
  if (!RawKeyFromText(nextKey.toLatin1())) throw SignatureError(QStringLiteral("the next key is not an Ed25519 public key"));
  return SignDetached(privatePem, RotationStatement(nextKey));
}

void VerifyKeyRotation(const QString& publicKey, const QString& nextKey, const QByteArray& signature) {
  // nextKey is not parsed here; a match proves only that the holder of the current private key
  // signed this text.
  VerifyDetached(publicKey, RotationStatement(nextKey), signature);
}

} // namespace solvane
