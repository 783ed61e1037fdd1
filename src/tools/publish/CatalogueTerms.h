#pragma once

#include "catalog/SignatureTerms.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvane {

// Days a signed catalogue stays valid when --expires does not say.
constexpr qint64 kDefaultValidityDays = 30;

struct TermsChoice {
  std::optional<qint64> sequence; // --sequence; else one more than the published catalogue's
  std::optional<QDate> expires;   // --expires; else kDefaultValidityDays after `today`
  QDate today;                    // the publishing day, UTC
  QList<KeyRotation> rotations;   // carried from the signing key's publisher.rotation
};

// The terms a signed publish writes into the catalogue. `published` is the
// catalogue already in the output folder (its path; a missing file counts as
// none). Appends to `warnings` for a sequence that does not rise above the
// published one and for an expiry in the past. Throws
// PublishError when the published catalogue's sequence cannot be read or
// cannot be raised.
SignedTerms ChooseSignedTerms(const TermsChoice& choice, const QString& published, QStringList& warnings);

} // namespace solvane
