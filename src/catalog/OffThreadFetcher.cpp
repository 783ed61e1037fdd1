/*
 * Forwards each fetch to the wrapped Fetcher inside RunOffWindowThread, so that a slow download
 * does not freeze the window.
 */
#include "catalog/OffThreadFetcher.h"

#include "util/WindowThread.h"

namespace solvane {

QString OffThreadFetcher::GetUrlText(const QString& address) {
  // The lambda captures by reference, which holds only because the call waits for the fetch: the
  // arguments and this object must outlive it.
  return RunOffWindowThread<QString>([&] { return inner_.GetUrlText(address); });
}

bool OffThreadFetcher::DownloadToFile(const QString& address, const QString& localFile) {
  return RunOffWindowThread<bool>([&] { return inner_.DownloadToFile(address, localFile); });
}

QString OffThreadFetcher::HttpGetText(const QString& address) {
  return RunOffWindowThread<QString>([&] { return inner_.HttpGetText(address); });
}

std::vector<FetchedText> OffThreadFetcher::GetUrlTexts(const QStringList& addresses) {
  return RunOffWindowThread<std::vector<FetchedText>>([&] { return inner_.GetUrlTexts(addresses); });
}

std::vector<bool> OffThreadFetcher::DownloadToFiles(const std::vector<FileToFetch>& files) {
  return RunOffWindowThread<std::vector<bool>>([&] { return inner_.DownloadToFiles(files); });
}

} // namespace solvane
