/*
 * Writes and reads the catalogue elements that carry its sequence number, expiry date and key
 * rotations. SignedTermsText produces them; ReadSignedTerms and ReadKeyRotations scan the
 * catalogue for them by start tag. A bad or repeated sequence or expiry throws, while a malformed
 * rotation is skipped. ReadKeyRotations looks at rotations alone, so the key can be worked out
 * before the signature is checked and the other terms are read.
 */
#include "catalog/SignatureTerms.h"

#include "catalog/Signature.h"
#include "catalog/TSAXParser.h"
#include "catalog/TextValues.h"

#include <QRegularExpression>

namespace solvane {
namespace {

const QString kSequence = QStringLiteral("SEQUENCE");
const QString kExpires = QStringLiteral("EXPIRES");
const QString kRotation = QStringLiteral("KEY_ROTATION");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString Element(const QString& name, const QString& value) {
  return QStringLiteral("  <%1>%2</%1>\n").arg(name, value);
}

// Expects the next key and its signature parted by white space, line breaks included; anything but
// two parts gives nullopt.
std::optional<KeyRotation> ParseRotation(const QString& text) {
  const QStringList parts = text.simplified().split(u' ');
  if (parts.size() != 2) return std::nullopt;
  return KeyRotation{parts.at(0), parts.at(1).toLatin1()};
}

// Calls `take(name, content)` for every start tag of the catalogue.
template <typename Take>
void EachElement(const QByteArray& catalogue, Take take) {
  TSAXParser parser;
  parser.setXML(QString::fromUtf8(catalogue));
  while (parser.Scan())
    if (parser.CurPartType() == TPartType::ptStartTag) take(parser.Curname(), parser.CurContent());
}

} // namespace

std::optional<qint64> ParseSequence(const QString& text) {
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,19}$"));
  if (!kDigits.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  // Nineteen digits can still overflow: 9223372036854775807 fits, 9223372036854775808 leaves ok
  // false.
  const qint64 value = text.toLongLong(&ok);
  if (!ok || value < 1) return std::nullopt;
  return value;
}

std::optional<QDate> ParseExpiry(const QString& text) {
  static const QRegularExpression kDate(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
  if (!kDate.match(text).hasMatch()) return std::nullopt;
  const QDate date = QDate::fromString(text, kDateFormat);
  // The pattern checks only the shape, so 2025-02-30 gets this far and is refused as no real day.
  if (!date.isValid()) return std::nullopt;
  return date;
}

QByteArray SignedTermsText(const SignedTerms& terms) {
  QString xml;
  // Zero or less means no sequence and is left out, as ParseSequence would refuse it on reading.
  if (terms.sequence > 0) xml += Element(kSequence, QString::number(terms.sequence));
  if (terms.expires) xml += Element(kExpires, terms.expires->toString(kDateFormat));
  for (const KeyRotation& r : terms.rotations)
    xml += Element(kRotation, r.nextKey + u' ' + QString::fromLatin1(r.signature.trimmed()));
  return xml.toUtf8();
}

SignedTerms ReadSignedTerms(const QByteArray& catalogue) {
  SignedTerms terms;
  bool sequenceSeen = false, expirySeen = false;
  EachElement(catalogue, [&](const QString& name, const QString& content) {
    if (SameTextAscii(name, kSequence)) {
      const auto sequence = ParseSequence(content);
      // A second SEQUENCE is refused even when it repeats the same number.
      if (!sequence || sequenceSeen)
        throw SignatureError(QStringLiteral("the module list's SEQUENCE \"%1\" is not one sequence number").arg(content));
      sequenceSeen = true;
      terms.sequence = *sequence;
    } else if (SameTextAscii(name, kExpires)) {
      const auto expires = ParseExpiry(content);
      if (!expires || expirySeen)
        throw SignatureError(QStringLiteral("the module list's EXPIRES \"%1\" is not one date").arg(content));
      expirySeen = true;
      terms.expires = expires;
    } else if (SameTextAscii(name, kRotation) && terms.rotations.size() < kMaxKeyRotations) {
      // Rotations past kMaxKeyRotations do not get here and are ignored without an error.
      if (const auto rotation = ParseRotation(content)) terms.rotations.append(*rotation);
    }
  });
  return terms;
}

QList<KeyRotation> ReadKeyRotations(const QByteArray& catalogue) {
  QList<KeyRotation> rotations;
  EachElement(catalogue, [&](const QString& name, const QString& content) {
    if (!SameTextAscii(name, kRotation) || rotations.size() >= kMaxKeyRotations) return;
    if (const auto rotation = ParseRotation(content)) rotations.append(*rotation);
  });
  return rotations;
}

} // namespace solvane
