/*
 * Splits addresses with libcurl's URL parser and puts them together again as request addresses and
 * server keys. SplitUrl does the checking and throws NetError; ServerOf builds on it and turns a
 * refusal into an empty key.
 */
#include "net/HttpUrl.h"

#include "net/CurlHandle.h"
#include "net/NetError.h"
#include "net/WinInetError.h"

namespace solvane {

namespace {

// One part of a parsed URL; an absent optional part gives the empty text.
QString UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return QString();
  const CurlTextPtr text(raw);
  return QString::fromUtf8(text.get());
}

} // namespace

// The path goes in last: a later arg would take its escapes, such as %20, for place markers.
QString HttpUrl::RequestUrl() const { return QStringLiteral("%1://%2:%3%4").arg(Scheme, Host).arg(Port).arg(Path); }

HttpUrl SplitUrl(const QString& url) {
  CurlUrlPtr handle = NewCurlUrl();
  // Spaces in file names are legal for the server but not in a URL: encode them.
  const QByteArray bytes = url.trimmed().toUtf8().replace(' ', "%20");
  const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, bytes.constData(), 0);
  if (parsed == CURLUE_UNSUPPORTED_SCHEME)
    throw NetError(ERROR_INTERNET_UNRECOGNIZED_SCHEME, QStringLiteral("Unsupported scheme in ") + url);
  if (parsed != CURLUE_OK)
    throw NetError(ERROR_INTERNET_INVALID_URL,
                   QStringLiteral("Invalid address %1: %2").arg(url, QString::fromUtf8(curl_url_strerror(parsed))));

  HttpUrl result;
  result.Scheme = UrlPart(handle.get(), CURLUPART_SCHEME).toLower();
  // libcurl's parser may accept further schemes, such as ftp, so the limit to these two is set
  // here.
  if (result.Scheme != QLatin1String("http") && result.Scheme != QLatin1String("https"))
    throw NetError(ERROR_INTERNET_UNRECOGNIZED_SCHEME, QStringLiteral("Unsupported scheme in ") + url);
  result.Host = UrlPart(handle.get(), CURLUPART_HOST);
  if (result.Host.isEmpty()) throw NetError(ERROR_INTERNET_INVALID_URL, QStringLiteral("No host in ") + url);
  // The flag supplies the scheme's port when the address names none: 443 for https.
  result.Port = UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt();
  result.Path = UrlPart(handle.get(), CURLUPART_PATH);
  if (result.Path.isEmpty()) result.Path = QStringLiteral("/");
  result.Query = UrlPart(handle.get(), CURLUPART_QUERY);
  return result;
}

QString ServerOf(const QString& url) {
  try {
    const HttpUrl split = SplitUrl(url);
    return split.Scheme + QStringLiteral("://") + split.Host.toLower() + u':' + QString::number(split.Port);
  } catch (const std::exception&) {
    return {};
  }
}

} // namespace solvane
