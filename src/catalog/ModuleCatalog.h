#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Fetcher.h"
#include "catalog/TModule.h"
#include "catalog/TSAXParser.h"

#include <QString>

#include <optional>

namespace solvane {

// Reads the module catalogue "idxmodules.xml" into the window's module list
// and fetches each kept module's icon. Runs on the window's thread. Online,
// the catalogue and its signature are asked for together, and so are the
// icons; the log lines and statuses come in the order of the steps.
class ModuleCatalog {
public:
  ModuleCatalog(CatalogHost& host, Fetcher& fetcher, CatalogSettings settings);

  // Appends the modules that exist for the installation language and are
  // marked for installation, in catalogue order, fetching each one's icon.
  // IdxModules must be empty at the call. With a publisher key set, the
  // catalogue's signature ("idxmodules.xml.sig" beside it) is checked over
  // its exact bytes before it is parsed. On failure (catalogue unreachable,
  // signature missing or wrong, not parseable) logs, shows a message, leaves
  // IdxModules empty and returns false.
  bool LoadModuleList(TModules& IdxModules);

  // Whether the loaded list selects a module to install; if not, logs and
  // shows a message. Planning from such a list would install nothing and send
  // the folder of every module installed before to the trash.
  bool OffersModule(const TModules& IdxModules);

  // Called with the scanner just after the start tag CAPTIONS (INFO): scans
  // to that element's end tag and returns the inner text of the last child
  // named like the installation language (ignoring case), or nothing when no
  // child matches.
  std::optional<QString> ReadCaptions(TSAXParser& parser) const;
  std::optional<QString> ReadInfo(TSAXParser& parser) const;

  // The animation archive's SHA-256 named by the last catalogue read; empty
  // when it named none.
  QString AnimationSHA256() const { return animationSHA256_; }
  // Bytes of brain.wmv, from the catalogue; -1 when it does not say.
  qint64 AnimationUnpacked() const { return animationUnpacked_; }
  // The signed catalogue the last load accepted, for the installer to keep;
  // nothing for an unsigned channel or a load that failed before the check.
  const std::optional<AcceptedCatalogue>& Accepted() const { return accepted_; }

private:
  std::optional<QString> ReadLanguageChild(TSAXParser& parser, const QString& element) const;
  void ScanCatalog(TSAXParser& parser, TModules& IdxModules);
  // False, after a red log line and a message box naming the file, when the
  // publisher key setting holds no usable public key.
  bool KeySettingUsable();
  // The catalogue's bytes, online with its signature fetched alongside when
  // the channel is verified. Throws what the catalogue's fetch threw.
  QByteArray FetchCatalogue(const QString& location);
  // Takes the detached signature beside the catalogue (fetched with it
  // online) and checks it over the catalogue's bytes; on failure logs in red,
  // shows the message box and returns false.
  bool SignatureHolds(const QString& location, const QByteArray& catalogue);
  // Refusals of a catalogue whose signature holds: older than one accepted
  // before, or expired. Log in red and show the phrase; return false.
  bool RefuseReplayed(const CatalogueReplayed& e);
  bool RefuseExpired(const CatalogueExpired& e);

  CatalogHost& host_;
  Fetcher& fetcher_;
  CatalogSettings settings_;
  QString animationSHA256_;
  qint64 animationUnpacked_ = -1;
  std::optional<AcceptedCatalogue> accepted_;
  // The signature's answer, fetched together with the catalogue.
  std::optional<FetchedText> signature_;
};

} // namespace solvane
