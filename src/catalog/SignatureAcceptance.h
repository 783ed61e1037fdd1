#pragma once

#include "catalog/Signature.h"
#include "catalog/SignatureTerms.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

namespace solvane {

// What the installer keeps of the signed catalogues it accepted on a channel.
struct SeenChannel {
  QString key;          // the key the channel is trusted with now (base64 text); empty: the setting's
  qint64 sequence = -1; // the highest sequence accepted; -1: none yet
};

// A verified catalogue that is older than one accepted before: a replay.
class CatalogueReplayed : public SignatureError {
public:
  CatalogueReplayed(qint64 offered, qint64 seen);
  qint64 offered, seen;
};

// A verified catalogue past its expiry: a server that serves it may be
// keeping newer ones back.
class CatalogueExpired : public SignatureError {
public:
  explicit CatalogueExpired(QDate expires);
  QDate expires;
};

struct SignedCatalogue {
  QByteArray catalogue; // its exact bytes
  QByteArray signature; // idxmodules.xml.sig
  QString settingKey;   // the installer's key setting (as CheckPublicKey takes it)
  SeenChannel seen;
  // Whether the sequence and the expiry are judged (the catalogue came from
  // the download server) or only the signature (installation media).
  bool judgeFreshness = true;
  QDate todayUtc;
};

struct AcceptedCatalogue {
  QString key;         // the key that verified it, base64 text: the channel's key from now on
  bool rotated = false; // `key` is not the one the channel was trusted with
  SignedTerms terms;
};

// The tolerance for clocks: a catalogue is refused from the second day after
// its expiry date.
constexpr qint64 kExpiryToleranceDays = 1;

// Follows the catalogue's key rotations from the key the channel is trusted
// with (each one signed by the key reached so far), checks the signature with
// the key they lead to, then refuses a sequence below the one seen and an
// expired catalogue. Throws PublisherKeyError for an unusable setting,
// SignatureError for a wrong signature or unreadable terms, CatalogueReplayed
// and CatalogueExpired.
AcceptedCatalogue AcceptSignedCatalogue(const SignedCatalogue& in);

} // namespace solvane
