#pragma once

#include "catalog/Fetcher.h"

namespace solvane {

// The Fetcher of the installer: the network helpers of net/UtilNet.h. The
// fetches asked for together run on threads of their own, at most
// kTogether at a time, over the run's connection pool.
class NetFetcher : public Fetcher {
public:
  // As many connections as the parts of one file take from a server.
  static constexpr int kTogether = 6;

  QString GetUrlText(const QString& address) override;
  bool DownloadToFile(const QString& address, const QString& localFile) override;
  QString HttpGetText(const QString& address) override;
  std::vector<FetchedText> GetUrlTexts(const QStringList& addresses) override;
  std::vector<bool> DownloadToFiles(const std::vector<FileToFetch>& files) override;
};

} // namespace solvane
