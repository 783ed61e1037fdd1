#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <utility>
#include <vector>

namespace solvane {

// A text fetched together with others: its text, or what its fetch threw.
struct FetchedText {
  QString text;
  std::exception_ptr error;
  // The text, or the fetch's exception thrown again.
  QString Take() const {
    if (error) std::rethrow_exception(error);
    return text;
  }
};

// A resource to store in a local file, fetched together with others.
struct FileToFetch {
  QString address;
  QString localFile;
};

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

  // GetUrlText of each address, the requests going out together where the
  // Fetcher can (by default one after another, in order). One result per
  // address, in the order given; never throws.
  virtual std::vector<FetchedText> GetUrlTexts(const QStringList& addresses);

  // DownloadToFile of each file, together where the Fetcher can (by default
  // one after another). Whether each stored something, in the order given.
  virtual std::vector<bool> DownloadToFiles(const std::vector<FileToFetch>& files);
};

} // namespace solvane
