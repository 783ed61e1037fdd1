#pragma once

#include "catalog/Fetcher.h"

namespace solvane {

// A Fetcher that runs every fetch of another one away from the window's
// thread (RunOffWindowThread): the call still returns only when the fetch
// has ended, but meanwhile the window repaints, animates and answers. Call
// from the window's thread; `inner` must be usable from any thread, one call
// at a time.
class OffThreadFetcher : public Fetcher {
public:
  explicit OffThreadFetcher(Fetcher& inner) : inner_(inner) {}

  QString GetUrlText(const QString& address) override;
  bool DownloadToFile(const QString& address, const QString& localFile) override;
  QString HttpGetText(const QString& address) override;
  std::vector<FetchedText> GetUrlTexts(const QStringList& addresses) override;
  std::vector<bool> DownloadToFiles(const std::vector<FileToFetch>& files) override;

private:
  Fetcher& inner_;
};

} // namespace solvane
