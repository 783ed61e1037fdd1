#include "catalog/NetFetcher.h"

#include "net/UtilNet.h"
#include "util/WorkerPool.h"

#include <algorithm>

namespace solvane {

QString NetFetcher::GetUrlText(const QString& address) { return solvane::GetUrlText(address); }

bool NetFetcher::DownloadToFile(const QString& address, const QString& localFile) {
  return solvane::DownloadToFile(address, localFile);
}

QString NetFetcher::HttpGetText(const QString& address) { return solvane::HttpGetText(address); }

namespace {

// The threads for `count` fetches asked for together.
int Threads(std::size_t count) { return int(std::clamp<std::size_t>(count, 1, NetFetcher::kTogether)); }

// A copy of its own for another thread: Qt's shared texts count their users
// where ThreadSanitizer does not look.
QString Own(const QString& text) { return QString(text.constData(), text.size()); }

} // namespace

std::vector<FetchedText> NetFetcher::GetUrlTexts(const QStringList& addresses) {
  std::vector<QString> owned;
  for (const QString& address : addresses) owned.push_back(Own(address));
  std::vector<FetchedText> texts(owned.size());
  RunParallel(qsizetype(owned.size()), Threads(owned.size()), [&](qsizetype i) {
    try {
      texts[i].text = solvane::GetUrlText(owned[i]);
    } catch (...) {
      texts[i].error = std::current_exception();
    }
  });
  return texts;
}

std::vector<bool> NetFetcher::DownloadToFiles(const std::vector<FileToFetch>& files) {
  std::vector<FileToFetch> owned;
  for (const FileToFetch& file : files) owned.push_back({Own(file.address), Own(file.localFile)});
  // vector<bool> packs its values: each thread writes a char of its own.
  std::vector<char> stored(owned.size(), 0);
  RunParallel(qsizetype(owned.size()), Threads(owned.size()), [&](qsizetype i) {
    stored[i] = solvane::DownloadToFile(owned[i].address, owned[i].localFile);
  });
  return {stored.begin(), stored.end()};
}

} // namespace solvane
