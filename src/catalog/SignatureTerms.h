#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace solvane {

// The current key vouching for the next one (SignKeyRotation).
struct KeyRotation {
  QString nextKey;      // base64 text of the next key's 32 raw bytes
  QByteArray signature; // by the current key, base64
};

// What a signed catalogue says of itself besides its modules: which one it is
// (a number each publish raises), until when it may be trusted, and the key
// rotations that lead from an earlier publisher key to the key that signed it,
// oldest first.
//
// In the catalogue they are elements that stand first inside MODULES and that
// readers which do not know them skip:
//   <SEQUENCE>12</SEQUENCE>
//   <EXPIRES>2027-01-25</EXPIRES>           a date, UTC
//   <KEY_ROTATION>NEXT_KEY SIGNATURE</KEY_ROTATION>   one per rotation
struct SignedTerms {
  qint64 sequence = 0; // 0: the catalogue names none (published before sequences)
  std::optional<QDate> expires;
  QList<KeyRotation> rotations;
};

// The elements above, each on its own line, indented by two spaces.
QByteArray SignedTermsText(const SignedTerms& terms);

// The terms of a catalogue's bytes (UTF-8). Throws SignatureError naming the
// element when a SEQUENCE or EXPIRES is there but is not a sequence number or
// a date, or when either stands twice.
SignedTerms ReadSignedTerms(const QByteArray& catalogue);

// The most rotations a catalogue carries that count: each one costs a
// signature check before the catalogue is known to be the publisher's.
constexpr qsizetype kMaxKeyRotations = 32;

// Only the rotations, read before the catalogue's signature is checked (the
// signature is checked with the key they lead to); one that cannot be read is
// left out, as one that does not verify is, and so is every one after the
// first kMaxKeyRotations.
QList<KeyRotation> ReadKeyRotations(const QByteArray& catalogue);

// A sequence number: decimal digits only, 1 to the largest 64-bit value.
std::optional<qint64> ParseSequence(const QString& text);
// A date written YYYY-MM-DD.
std::optional<QDate> ParseExpiry(const QString& text);

} // namespace solvane
