#include "catalog/NetFetcher.h"

#include "net/UtilNet.h"

namespace solvane {

QString NetFetcher::GetUrlText(const QString& address) { return solvane::GetUrlText(address); }

bool NetFetcher::DownloadToFile(const QString& address, const QString& localFile) {
  return solvane::DownloadToFile(address, localFile);
}

QString NetFetcher::HttpGetText(const QString& address) { return solvane::HttpGetText(address); }

} // namespace solvane
