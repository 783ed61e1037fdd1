#pragma once

#include <QReadWriteLock>
#include <QString>

namespace solvane {

// The installer-wide fields that the log and the workers share. TFormMain owns
// one; units get a reference. Logs and the log file change only while a writer
// holds Lock; the lock is recursive so a writer that logs may take it again.
struct InstallerContext {
  QString TargetDir;   // target folder, ending in "/"
  QString Logs;        // log entries waiting to be written
  QString ExeVersion;  // the installer's own version text
  QReadWriteLock Lock{QReadWriteLock::Recursive};
};

} // namespace solvane
