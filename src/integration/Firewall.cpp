/*
 * Builds firewall entries from plain arguments and passes them to the backend, keeping no state;
 * whatever the backend raises reaches the caller.
 */
#include "integration/Firewall.h"

namespace solvane {

void OpenFirewallPort(FirewallBackend& firewall, const QString& name, int port) {
  FirewallPortEntry entry;
  entry.Name = name;
  entry.Protocol = kFirewallProtocolTcp;
  entry.Port = port;
  entry.Scope = kFirewallScopeAll;
  entry.Enabled = true;
  firewall.AddOpenPort(entry);
}

// Name stays empty because the question is whether anyone has opened the port, not under which
// name.
bool FirewallPortIsOpen(FirewallBackend& firewall, int port) {
  FirewallPortEntry entry;
  entry.Protocol = kFirewallProtocolTcp;
  entry.Port = port;
  return firewall.IsPortOpen(entry);
}

// Fills the same fields as OpenFirewallPort, so equal name and port give an entry equal to the one
// added.
void CloseFirewallPort(FirewallBackend& firewall, const QString& name, int port) {
  FirewallPortEntry entry;
  entry.Name = name;
  entry.Protocol = kFirewallProtocolTcp;
  entry.Port = port;
  entry.Scope = kFirewallScopeAll;
  entry.Enabled = true;
  firewall.RemoveOpenPort(entry);
}

void AuthorizeFirewallApplication(FirewallBackend& firewall, const QString& name, const QString& path) {
  FirewallApplicationEntry entry;
  entry.ProcessImageFileName = path;
  entry.Name = name;
  entry.Scope = kFirewallScopeAll;
  entry.IpVersion = kFirewallIpVersionAny;
  entry.Enabled = true;
  firewall.AddAuthorizedApplication(entry);
}

} // namespace solvane
