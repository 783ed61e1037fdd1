/*
 * Settles the sequence, expiry and key rotations of a signed catalogue. Values given in the choice
 * win; otherwise the sequence continues from the catalogue already on disk and the expiry counts
 * from the choice's own `today`, so no clock is read here. Doubtful values only add warnings,
 * while a sequence that cannot be worked out throws.
 */
#include "tools/publish/CatalogueTerms.h"

#include "catalog/Signature.h"
#include "tools/publish/PublishError.h"

#include <QFile>

#include <limits>

namespace solvane {
namespace {

// The sequence of the catalogue at `path`; 0 when there is none.
qint64 PublishedSequence(const QString& path) {
  // A missing file counts as 0, so a first publish gets sequence 1.
  QFile file(path);
  if (!file.exists()) return 0;
  if (!file.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read the published catalogue %1: %2").arg(path, file.errorString()));
  try {
    return ReadSignedTerms(file.readAll()).sequence;
  } catch (const SignatureError& e) {
    throw PublishError(QStringLiteral("the published catalogue %1 cannot be read: %2; give --sequence")
                           .arg(path, e.message()));
  }
}

} // namespace

SignedTerms ChooseSignedTerms(const TermsChoice& choice, const QString& published, QStringList& warnings) {
  SignedTerms terms;
  const qint64 before = PublishedSequence(published);
  if (choice.sequence) {
    terms.sequence = *choice.sequence;
    if (terms.sequence <= before)
      warnings << QStringLiteral("the sequence %1 is not above %2, the published catalogue's: installers that "
                                 "accepted %2 refuse a lower one")
                      .arg(terms.sequence)
                      .arg(before);
  } else {
    // Adding one to the largest qint64 would overflow, which is undefined for signed integers.
    if (before == std::numeric_limits<qint64>::max())
      throw PublishError(QStringLiteral("the published catalogue's sequence cannot be raised; give --sequence"));
    terms.sequence = before + 1;
  }
  terms.expires = choice.expires ? *choice.expires : choice.today.addDays(kDefaultValidityDays);
  // An expiry equal to `today` passes without a warning. For an expiry of 10 May the text names 12
  // May as the first day of refusal.
  if (*terms.expires < choice.today)
    warnings << QStringLiteral("the catalogue expires on %1, in the past: installers refuse it from %2 on")
                    .arg(terms.expires->toString(Qt::ISODate),
                         terms.expires->addDays(2).toString(Qt::ISODate));
  terms.rotations = choice.rotations;
  return terms;
}

} // namespace solvane
