#pragma once

#include "util/LogSink.h"

#include <QString>
#include <QStringList>

namespace solvane {

class FirewallBackend;
struct InstallRecord;

struct RemovalOptions {
  bool Trash = true;  // the product's files go to the trash; false: deleted
  bool Purge = false; // the product's data, database/ (settings and logs), goes too
};

// What a removal reports while it runs. Called on the caller's thread.
class RemovalHost : public LogSink {
public:
  // Step `done` of `total` begins, with what it does.
  virtual void Step(int done, int total, const QString& caption) = 0;
};

struct RemovalResult {
  QStringList running; // product programs running: nothing was removed
  // The target folder holds no record of an installation by this installer:
  // nothing was removed.
  bool notInstalled = false;
  QStringList left;    // what could not be removed, each with why
  QStringList kept;    // files in the target folder the installer did not put there, relative
  bool Removed() const { return running.isEmpty() && !notInstalled && left.isEmpty(); }
};

// The running programs whose executable lies below `targetDir`.
QStringList RunningProductPrograms(const QString& targetDir, const QStringList& processes);

// Whether `targetDir` may be removed from: it is not there (nothing to
// remove), or it holds this installer's record of an installation.
bool HoldsInstallationOrNothing(const QString& targetDir);

// Takes off the machine what the installer put on it: the firewall port (when
// the installation opened it), the voice registration, the desktop entry, the
// files of the target folder the installation's record names with the
// installer's own (state file, log, report, downloads and their part files)
// and the folders that end up empty (database/, the product's data, only with
// Purge), the target folder's registry value with the signed channels'
// records beside it (while it names no other installation), the "Remove Solvane" menu
// entry, in that order; the record goes last, with the folder. Every other
// file stays and is named in `kept`. Every step accepts that its part is gone
// already, so a removal that was interrupted at any point runs again to its
// end. Nothing is touched while a product program runs, nor in a folder that
// holds no record.
class ProductRemoval {
public:
  ProductRemoval(RemovalHost& host, FirewallBackend& firewall, RemovalOptions options);

  // `targetDir` ends in "/"; empty when the installation is unknown (the
  // entries outside it are still removed). `processes` are the executables
  // of the running processes.
  RemovalResult Run(const QString& targetDir, const QStringList& processes);

private:
  void RemoveFirewallPort(const InstallRecord* record, RemovalResult& result);
  void RemoveVoices(const QString& targetDir, RemovalResult& result);
  void RemoveDesktopEntry(const QString& targetDir, RemovalResult& result);
  void RemoveFiles(const QString& targetDir, const InstallRecord* record, RemovalResult& result);
  void RemoveRegistryValue(const QString& targetDir, RemovalResult& result);
  void RemoveMenuEntry(const QString& targetDir, RemovalResult& result);
  bool OtherInstallations(const QString& entry, const QString& argument);
  void RemoveRecord(const QString& targetDir, RemovalResult& result);
  bool RemovePath(const QString& path, bool folder);
  void Failed(RemovalResult& result, const QString& what);

  RemovalHost& host_;
  FirewallBackend& firewall_;
  RemovalOptions options_;
};

} // namespace solvane
