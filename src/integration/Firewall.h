#pragma once

#include "util/AppError.h"

#include <QString>

#include <memory>

namespace solvane {

// Raised when a firewall entry could not be added.
class FirewallError : public AppError {
public:
  using AppError::AppError;
};

// Values of the entries, as the Windows firewall API publishes them.
inline constexpr int kFirewallProtocolTcp = 6;
inline constexpr int kFirewallProtocolUdp = 17;
inline constexpr int kFirewallScopeAll = 0;
inline constexpr int kFirewallIpVersionAny = 2;

// One open port of the profile in force.
struct FirewallPortEntry {
  QString Name;
  int Protocol = kFirewallProtocolTcp;
  int Port = 0;
  int Scope = kFirewallScopeAll;
  bool Enabled = true;

  friend bool operator==(const FirewallPortEntry&, const FirewallPortEntry&) = default;
};

// One program allowed to take connections, whatever port it listens on.
struct FirewallApplicationEntry {
  QString ProcessImageFileName;
  QString Name;
  int Scope = kFirewallScopeAll;
  int IpVersion = kFirewallIpVersionAny;
  bool Enabled = true;

  friend bool operator==(const FirewallApplicationEntry&, const FirewallApplicationEntry&) = default;
};

// The system's firewall. Each call either adds its entry or raises
// FirewallError; a backend never returns normally for an entry it did not add.
class FirewallBackend {
public:
  virtual ~FirewallBackend() = default;
  virtual void AddOpenPort(const FirewallPortEntry& entry) = 0;
  virtual void AddAuthorizedApplication(const FirewallApplicationEntry& entry) = 0;
  // Removes an entry this installer added; one that is not there counts as
  // removed. Raises FirewallError when it stays (by default: a backend that
  // cannot remove never claims it did).
  virtual void RemoveOpenPort(const FirewallPortEntry& entry) {
    throw FirewallError(QStringLiteral("This firewall cannot remove the entry for port %1").arg(entry.Port));
  }

  // Whether the port of `entry` is open already (by anyone), so the
  // installation leaves it as it is. Raises FirewallError when it cannot tell.
  virtual bool IsPortOpen(const FirewallPortEntry& entry) {
    (void)entry;
    return false;
  }

  // False when no firewall is active: there is nothing to add an entry to,
  // and nothing blocks the product's connections either.
  virtual bool Active() const { return true; }
  // False for a firewall that filters by port only (firewalld, ufw): it has
  // no program entries, so callers skip them and still open the ports.
  virtual bool HasProgramEntries() const { return true; }
};

// Opens a TCP port for every address under `name`. Raises on any failure.
void OpenFirewallPort(FirewallBackend& firewall, const QString& name, int port);

// Authorises the program at `path` for every address and IP version under
// `name`. The program need not exist yet. Raises on any failure.
void AuthorizeFirewallApplication(FirewallBackend& firewall, const QString& name, const QString& path);

// Whether the TCP port is open already. Raises when the firewall cannot tell.
bool FirewallPortIsOpen(FirewallBackend& firewall, int port);

// Closes the TCP port opened by OpenFirewallPort. Raises on any failure.
void CloseFirewallPort(FirewallBackend& firewall, const QString& name, int port);

// Where the firewall tools live; empty finds them on PATH.
struct FirewallTools {
  QString FirewallCmd; // firewalld's command-line client
  QString Ufw;
};

// The firewall active on this system: firewalld when it is running, else ufw
// when it is active (both without program entries), else a backend that is
// not Active and raises for every entry (with no active firewall there is
// nothing to add an entry to).
std::unique_ptr<FirewallBackend> DetectFirewallBackend(const FirewallTools& tools = {});

} // namespace solvane
