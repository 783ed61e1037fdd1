#pragma once

#include <QString>

namespace solvane {

// An http or https address split into the pieces the downloader uses.
struct HttpUrl {
  QString Scheme;  // "http" or "https", lower case
  QString Host;    // an IPv6 literal keeps its brackets
  int Port = 0;    // the address's port, else 80 for http and 443 for https
  QString Path;    // from the first "/", percent-encoded; "/" when the address has none
  QString Query;   // after "?", without it; empty when absent

  // scheme://host:port/path, without the query: the address of a request.
  QString RequestUrl() const;
};

// Splits an absolute http or https address. Throws NetError with
// ERROR_INTERNET_UNRECOGNIZED_SCHEME for another scheme and with
// ERROR_INTERNET_INVALID_URL for an address libcurl cannot parse.
HttpUrl SplitUrl(const QString& url);

// scheme://host:port of an address, the host in lower case: what the
// connections and the reachability of one server are keyed by. Empty for an
// address SplitUrl refuses.
QString ServerOf(const QString& url);

} // namespace solvane
