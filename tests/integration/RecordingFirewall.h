#pragma once

#include "integration/Firewall.h"

#include <QList>
#include <QString>

#include <variant>

namespace solvane::test {

// A firewall that keeps the entries it was given, in order. With failAt set,
// the call with that index (0-based, counting both kinds) raises and adds
// nothing, as a refused Add does.
class RecordingFirewall : public FirewallBackend {
public:
  using Entry = std::variant<FirewallPortEntry, FirewallApplicationEntry>;

  void AddOpenPort(const FirewallPortEntry& entry) override { Add(entry); }
  void AddAuthorizedApplication(const FirewallApplicationEntry& entry) override { Add(entry); }
  // Takes the entry out of `added`; with failRemoval it stays and this raises.
  void RemoveOpenPort(const FirewallPortEntry& entry) override {
    if (failRemoval) throw FirewallError("Access is denied");
    added.removeAll(Entry(entry));
    ++removals;
  }
  bool IsPortOpen(const FirewallPortEntry&) override { return portOpen; }
  bool Active() const override { return active; }
  bool HasProgramEntries() const override { return programEntries; }

  QList<Entry> added;
  int calls = 0;
  int failAt = -1;
  bool active = true;
  bool programEntries = true;
  bool failRemoval = false;
  bool portOpen = false; // the port was open before anything was added
  int removals = 0;

private:
  void Add(const Entry& entry) {
    if (calls++ == failAt) throw FirewallError("Access is denied");
    added.append(entry);
  }
};

} // namespace solvane::test
