#pragma once

#include "catalog/SignatureAcceptance.h"
#include "util/InstallerServices.h"

#include <QString>

#include <utility>

namespace solvane {

// Where the catalogue reader and the download plans run: the installer's
// mode and folders at the time of the call.
struct CatalogSettings {
  CatalogSettings() = default;
  CatalogSettings(QString baseURL, QString targetDir, QString language, bool onLine, QString publicKey = {},
                  QString animationSHA256 = {})
      : BaseURL(std::move(baseURL)), TargetDir(std::move(targetDir)), Language(std::move(language)), OnLine(onLine),
        PublicKey(std::move(publicKey)), AnimationSHA256(std::move(animationSHA256)) {}

  QString BaseURL;   // online: the channel's address ending in "/"; offline: the installer's folder ending in "/"
  QString TargetDir; // ending in "/"
  QString Language;  // installation language code, for example "EN"
  bool OnLine = true;
  // The publisher's public key (a PEM file's path or base64 text); empty when
  // the channel is not verified. With a key, the catalogue's signature and
  // every digest must match, and a missing digest counts as a mismatch.
  QString PublicKey;
  // SHA-256 of the animation archive, from the signed catalogue.
  QString AnimationSHA256;
  // What was accepted on this channel before (online, with a key): a signed
  // catalogue older than it is refused, and a rotated key replaces the
  // setting's.
  SeenChannel Seen;

  bool Verified() const { return !PublicKey.isEmpty(); }
};

// What the catalogue reader and the plans need from the installer window.
// The window implements it over its View; tests use a recording fake. All
// members are called on the window's thread.
class CatalogHost : public InstallerServices {
public:
  // Sets the loading page's status label (LBStatus).
  virtual void SetStatus(const QString& text) = 0;
  // The modal message box with one "OK" button; returns when it is closed.
  virtual void ShowMessageBox(const QString& text) = 0;
  // The window's Abort flag (set by the cancel buttons).
  virtual bool Aborted() const = 0;
};

} // namespace solvane
