/*
 * Backs each InstallStateHost call with a public field, so a test sets the inputs directly and
 * reads the results from the same object. The accessors take no lock themselves: code that shares
 * the host between threads must hold the one from Lock().
 */
#pragma once

#include "state/InstallState.h"
#include "support/FakeServices.h"

#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>

namespace solvane::test {

// The installer's side of the state file, as plain fields.
class FakeStateHost : public FakeServices<InstallStateHost> {
public:
  QString targetDir;
  // Recursive, so a thread that already holds it for writing can take it again without blocking
  // itself.
  QReadWriteLock lock{QReadWriteLock::Recursive};
  bool online = true;
  QString language = "EN";
  FileQueues smallFiles, largeFiles, offline;
  QSet<QString> notUnpacked;
  bool fromUpdateFolder = false;
  qint64 totalProgress = 0, total = 0;
  // Kept apart from language, so a test can tell a restored language from the current one.
  QString userLng;
  bool continueInstalling = false;
  QStringList messageBoxes;

  QString TargetDir() const override { return targetDir; }
  QReadWriteLock& Lock() override { return lock; }
  bool OnLine() const override { return online; }
  QString Language() const override { return language; }
  FileQueues& SmallFiles() override { return smallFiles; }
  FileQueues& LargeFiles() override { return largeFiles; }
  FileQueues& Offline() override { return offline; }
  QSet<QString> ArchivesNotUnpacked() const override { return notUnpacked; }
  bool FromUpdateFolder() const override { return fromUpdateFolder; }
  void SetFromUpdateFolder() override { fromUpdateFolder = true; }
  qint64 TotalProgress() const override { return totalProgress; }
  qint64 Total() const override { return total; }
  void SetTotalProgress(qint64 value) override { totalProgress = value; }
  void SetTotal(qint64 value) override { total = value; }
  void SetUserLng(const QString& code) override { userLng = code; }
  // Can only switch the flag on, so a test that expects false needs a new host.
  void SetContinueInstalling() override { continueInstalling = true; }
  void ShowMessageBox(const QString& text) override { messageBoxes.append(text); }
};

} // namespace solvane::test
