#pragma once

#include <QString>

namespace solvane {

// The network helpers the catalogue and the plan use. The installer window
// hands in one implemented over net/; tests hand in fakes. All block the
// calling thread.
class Fetcher {
public:
  virtual ~Fetcher() = default;

  // The resource's bytes, each taken as one Windows-1252 character (so a
  // UTF-8 text arrives undecoded). Throws when the address cannot be opened.
  virtual QString GetUrlText(const QString& address) = 0;

  // Stores the resource at `address` in the local file; false when nothing
  // usable was stored. Never throws.
  virtual bool DownloadToFile(const QString& address, const QString& localFile) = 0;

  // The resource's text over HTTP or HTTPS. Throws on failure.
  virtual QString HttpGetText(const QString& address) = 0;
};

} // namespace solvane
