#pragma once

#include "util/LogSink.h"

#include <QString>
#include <QStringList>

namespace solvane {

class FirewallBackend;

struct RemovalOptions {
  bool Trash = true;  // the product's files go to the trash; false: deleted
  bool Purge = false; // the user's database/ (settings and logs) goes too
};

// What a removal reports while it runs. Called on the caller's thread.
class RemovalHost : public LogSink {
public:
  // Step `done` of `total` begins, with what it does.
  virtual void Step(int done, int total, const QString& caption) = 0;
};

struct RemovalResult {
  QStringList running; // product programs running: nothing was removed
  QStringList left;    // what could not be removed, each with why
  bool Removed() const { return running.isEmpty() && left.isEmpty(); }
};

// The running programs whose executable lies below `targetDir`.
QStringList RunningProductPrograms(const QString& targetDir, const QStringList& processes);

// Takes off the machine what the installer put on it: the firewall port, the
// voice registration, the desktop entry, the product's files in the target
// folder (database/ only with Purge), the target folder's registry value and
// the "Remove Solvane" menu entry, in that order. Every step accepts that its
// part is gone already, so a removal that was interrupted at any point runs
// again to its end. Nothing is touched while a product program runs.
class ProductRemoval {
public:
  ProductRemoval(RemovalHost& host, FirewallBackend& firewall, RemovalOptions options);

  // `targetDir` ends in "/"; empty when the installation is unknown (the
  // entries outside it are still removed). `processes` are the executables
  // of the running processes.
  RemovalResult Run(const QString& targetDir, const QStringList& processes);

private:
  void RemoveFirewallPort(RemovalResult& result);
  void RemoveVoices(RemovalResult& result);
  void RemoveDesktopEntry(RemovalResult& result);
  void RemoveFiles(const QString& targetDir, RemovalResult& result);
  void RemoveRegistryValue(RemovalResult& result);
  void RemoveMenuEntry(RemovalResult& result);
  void Failed(RemovalResult& result, const QString& what);

  RemovalHost& host_;
  FirewallBackend& firewall_;
  RemovalOptions options_;
};

} // namespace solvane
