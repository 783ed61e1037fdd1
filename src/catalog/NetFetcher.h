#pragma once

#include "catalog/Fetcher.h"

namespace solvane {

// The Fetcher of the installer: the network helpers of net/UtilNet.h.
class NetFetcher : public Fetcher {
public:
  QString GetUrlText(const QString& address) override;
  bool DownloadToFile(const QString& address, const QString& localFile) override;
  QString HttpGetText(const QString& address) override;
};

} // namespace solvane
