/*
 * Default batch fetches, made one after another through the single-resource calls, with results in
 * the order given.
 */
#include "catalog/Fetcher.h"

namespace solvane {

std::vector<FetchedText> Fetcher::GetUrlTexts(const QStringList& addresses) {
  std::vector<FetchedText> texts(addresses.size());
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    try {
      texts[i].text = GetUrlText(addresses[i]);
    } catch (...) {
      // Kept for Take(), so one failed address does not stop the later ones.
      texts[i].error = std::current_exception();
    }
  }
  return texts;
}

std::vector<bool> Fetcher::DownloadToFiles(const std::vector<FileToFetch>& files) {
  std::vector<bool> stored;
  for (const FileToFetch& file : files) stored.push_back(DownloadToFile(file.address, file.localFile));
  return stored;
}

} // namespace solvane
