#include "catalog/SignatureAcceptance.h"

namespace solvane {

CatalogueReplayed::CatalogueReplayed(qint64 offeredSequence, qint64 seenSequence)
    : SignatureError(QStringLiteral("the module list has sequence %1, older than sequence %2 accepted before")
                         .arg(offeredSequence)
                         .arg(seenSequence)),
      offered(offeredSequence), seen(seenSequence) {}

CatalogueExpired::CatalogueExpired(QDate date)
    : SignatureError(QStringLiteral("the module list expired on %1").arg(date.toString(Qt::ISODate))),
      expires(date) {}

AcceptedCatalogue AcceptSignedCatalogue(const SignedCatalogue& in) {
  const QString trusted = in.seen.key.isEmpty() ? PublicKeyText(in.settingKey) : in.seen.key;
  QString key = trusted;
  // In the catalogue's order, each rotation counts only when the key reached
  // so far signed it; a rotation from a key the channel no longer trusts is
  // passed over, so an old key cannot lead anywhere.
  for (const KeyRotation& rotation : ReadKeyRotations(in.catalogue)) {
    if (!IsPublicKeyText(rotation.nextKey)) continue;
    try {
      VerifyKeyRotation(key, rotation.nextKey, rotation.signature);
      key = PublicKeyText(rotation.nextKey);
    } catch (const SignatureError&) {
    }
  }
  VerifyDetached(key, in.catalogue, in.signature);

  AcceptedCatalogue accepted{key, key != trusted, ReadSignedTerms(in.catalogue)};
  if (!in.judgeFreshness) return accepted;
  if (in.seen.sequence >= 0 && accepted.terms.sequence < in.seen.sequence)
    throw CatalogueReplayed(accepted.terms.sequence, in.seen.sequence);
  if (accepted.terms.expires && in.todayUtc > accepted.terms.expires->addDays(kExpiryToleranceDays))
    throw CatalogueExpired(*accepted.terms.expires);
  return accepted;
}

} // namespace solvane
