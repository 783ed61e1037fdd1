/*
 * Reports what kind of network connection exists, and fetches whole resources over pooled
 * connections, into a file or into text. The two text functions share one in-memory fetch that
 * returns failures as data, which each turns into its own exceptions; the file download streams to
 * disk and turns failures into false. Either way a connection is taken from the pool, used for one
 * Get and handed back only if the answer arrived whole.
 */
#include "net/UtilNet.h"

#include "net/ConnectionPool.h"
#include "net/HttpConnection.h"
#include "net/NetError.h"
#include "net/Reachability.h"
#include "util/Cp1252.h"
#include "util/FileUtil.h"

#include <QSaveFile>

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>

namespace solvane {

namespace {

constexpr qsizetype kTextChunk = 1025;
const QString kAgent = QStringLiteral("Solvane");

bool ProxyConfigured() {
  // Upper-case HTTP_PROXY is not looked at, which matches libcurl's own handling; a variable that
  // is set but empty counts as no proxy.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The body of a success answer, or nothing; `failure` tells why not.
struct Fetched {
  QByteArray body;
  bool ok = false;
  long status = 0;
  int code = 0;
  QString detail;
};

// After an answer that arrived whole: the connection serves the next request
// to the server, and the server is known reachable, so that a download from
// it needs no check of its own.
void GiveBack(const QString& url, std::unique_ptr<HttpConnection> connection) {
  ConnectionPool::Give(url, std::move(connection));
  Reachability::Reached(url);
}

Fetched Fetch(const QString& url, const HttpOptions& options) {
  Fetched result;
  std::unique_ptr<HttpConnection> connection = ConnectionPool::Take(url, options);
  const HttpResult answer = connection->Get(
      url, {}, {}, [&](const char* data, std::size_t size) {
        result.body.append(data, static_cast<qsizetype>(size));
        return true;
      });
  // This comes before the status is judged, because an error status does not make the connection
  // unusable. After a broken transfer the connection is not pooled and ends with this function.
  if (answer.Answered()) GiveBack(url, std::move(connection));
  result.status = answer.head.StatusCode;
  result.code = answer.error;
  result.detail = answer.detail;
  result.ok = answer.Answered() && result.status / 100 == 2;
  return result;
}

} // namespace

QString ConnectionKindText(bool connected, unsigned flags) {
  if (!connected) return QStringLiteral("Not Connected");
  if (flags & INTERNET_CONNECTION_MODEM) return QStringLiteral("Modem");
  if (flags & INTERNET_CONNECTION_LAN) return QStringLiteral("LAN");
  if (flags & INTERNET_CONNECTION_PROXY) return QStringLiteral("Proxy");
  if (flags & INTERNET_CONNECTION_MODEM_BUSY) return QStringLiteral("Modem Busy");
  return QString();
}

QString GetConnectionKind() {
  unsigned flags = 0;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr) continue;
      const int family = entry->ifa_addr->sa_family;
      const unsigned state = entry->ifa_flags;
      if ((family != AF_INET && family != AF_INET6) || (state & IFF_LOOPBACK) || !(state & IFF_UP) ||
          !(state & IFF_RUNNING))
        continue;
      const QByteArray name(entry->ifa_name);
      flags |= name.startsWith("ppp") || name.startsWith("wwan") ? INTERNET_CONNECTION_MODEM : INTERNET_CONNECTION_LAN;
    }
    ::freeifaddrs(list);
  }
  // Taken before the proxy bit is added, so a proxy variable alone does not count as a connection.
  // A LAN behind a proxy gives flags 2 | 4 = 6, which reads as "LAN".
  const bool connected = flags != 0;
  if (ProxyConfigured()) flags |= INTERNET_CONNECTION_PROXY;
  return ConnectionKindText(connected, flags);
}

bool DownloadToFile(const QString& url, const QString& localFile) {
  try {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so each early
    // return or exception below leaves an existing file as it was.
    QSaveFile file(localFile);
    if (!file.open(QIODevice::WriteOnly)) return false;
    HttpOptions options;
    options.UserAgent = kAgent;
    std::unique_ptr<HttpConnection> connection = ConnectionPool::Take(url, options);
    bool writeFailed = false;
    const HttpResult answer = connection->Get(
        url, {}, [](const HttpResponseHead& head) { return head.StatusCode / 100 == 2; },
        [&](const char* data, std::size_t size) {
          // A short write, for example on a full disk, ends the transfer; the flag keeps that
          // reason for the check after Get.
          writeFailed = file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size);
          return !writeFailed;
        });
    if (answer.Answered()) GiveBack(url, std::move(connection));
    if (!answer.Answered() || writeFailed || answer.head.StatusCode / 100 != 2) {
      file.cancelWriting();
      return false;
    }
    return FlushAndCommit(file);
  } catch (const std::exception&) {
    return false;
  }
}

QString GetUrlText(const QString& url) {
  HttpOptions options;
  options.UserAgent = kAgent;
  Fetched fetched;
  try {
    fetched = Fetch(url, options);
  } catch (const NetError& e) {
    throw NetError(e.WinInetCode(), QStringLiteral("Unable to initialize Wininet"));
  }
  if (!fetched.ok) throw NetError(fetched.code, QStringLiteral("Cannot open URL %1").arg(url));
  QString text;
  // A body of 3,000 bytes is read at 0, 1025 and 2050, the last chunk holding 950 bytes. A zero
  // byte at 10 drops bytes 10 to 1024, and the text goes on from 1025.
  for (qsizetype at = 0; at < fetched.body.size(); at += kTextChunk) {
    QByteArray chunk = fetched.body.mid(at, kTextChunk);
    const qsizetype zero = chunk.indexOf('\0');
    if (zero >= 0) chunk.truncate(zero);
    text += DecodeCp1252(chunk);
  }
  return text;
}

QString HttpGetText(const QString& url) {
  HttpOptions options;
  options.UserAgent = kAgent;
  options.Http10 = true;
  options.MaxRedirects = 3;
  const Fetched fetched = Fetch(url, options);
  if (fetched.ok) return QString::fromUtf8(fetched.body);
  // The two-argument arg() fills both places in one pass, so a "%20" in the address is not taken
  // for a placeholder. The next line gets the same effect by inserting the address last.
  if (fetched.code != 0) throw NetError(fetched.code, QStringLiteral("%1: %2").arg(url, fetched.detail));
  throw HttpStatusError(fetched.status, QStringLiteral("HTTP status %1 for %2").arg(fetched.status).arg(url));
}

} // namespace solvane
