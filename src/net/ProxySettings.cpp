#include "net/ProxySettings.h"

#include <cstdlib>
#include <initializer_list>

namespace solvane {

namespace {

QString FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return QString::fromLocal8Bit(value);
  }
  return QString();
}

} // namespace

ProxySettings ReadProxySettings(const QString& url) {
  ProxySettings settings;
  const bool secure = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  // libcurl ignores an upper-case HTTP_PROXY: under CGI it could be set by a request header.
  settings.ProxyServer = secure ? FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                : FirstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
  settings.ProxyOverride = FirstSet({"no_proxy", "NO_PROXY"});
  settings.ProxyEnable = !settings.ProxyServer.isEmpty();
  return settings;
}

} // namespace solvane
