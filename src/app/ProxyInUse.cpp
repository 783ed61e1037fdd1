/*
 * Looks up the proxy set for an address and gives it up when an entry of the comma-separated
 * exception list matches the host.
 */
#include "app/ProxyInUse.h"

#include "net/ProxySettings.h"

#include <QUrl>

namespace solvane {

QString ProxyFor(const QString& url) {
  const ProxySettings proxy = ReadProxySettings(url);
  if (!proxy.ProxyEnable) return {};
  const QString host = QUrl(url).host().toLower();
  for (QString entry : proxy.ProxyOverride.split(u',', Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry.startsWith(u'.')) entry.remove(0, 1);
    if (entry.isEmpty()) continue;
    // The dot put before the entry keeps "ample.org" from matching "example.org".
    if (entry == u"*" || host == entry || host.endsWith(u'.' + entry)) return {};
  }
  return proxy.ProxyServer;
}

} // namespace solvane
