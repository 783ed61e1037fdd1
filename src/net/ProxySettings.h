#pragma once

#include <QString>

namespace solvane {

// The user's proxy as Linux programs configure it: the variables http_proxy
// (lower case only), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, and
// no_proxy or NO_PROXY. libcurl reads the same variables itself for every
// request, so these values are for the record (the system report, the log).
struct ProxySettings {
  bool ProxyEnable = false;  // a proxy applies to the address's scheme
  QString ProxyServer;       // the proxy for that scheme
  QString ProxyOverride;     // hosts reached without the proxy
};

// The settings that apply to `url` (its scheme chooses the variable).
ProxySettings ReadProxySettings(const QString& url);

} // namespace solvane
