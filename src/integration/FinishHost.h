#pragma once

#include "util/InstallerServices.h"

#include <QReadWriteLock>
#include <QString>

namespace solvane {

// What the finishing sequence needs from the installer window. TFormMain
// implements it over its fields and its View; tests record the calls. Every
// method is called on the window's thread.
class FinishHost : public InstallerServices {
public:
  virtual bool OnLine() const = 0;
  virtual QString TargetDir() const = 0; // the target folder, ending in "/"
  virtual QString Path() const = 0;      // the installer's own folder, ending in "/"
  // The installer's own executable, which the "Remove Solvane" menu entry runs.
  virtual QString InstallerProgram() const = 0;

  // The window's lock (recursive): ShrinkMemory holds it for writing.
  virtual QReadWriteLock& Lock() = 0;

  // Returns when every extraction thread has ended; the progress bar shows
  // INSTALL_WAITEXTRACTS meanwhile.
  virtual void WaitForExtractions() = 0;

  // True when any download of this pass was given up or any archive failed
  // to unpack: such a pass must end on the report page, online or offline.
  virtual bool HasFailedFiles() const = 0;

  // The installation check; false means the report page is showing and the
  // sequence must stop.
  virtual bool CheckInstallation() = 0;

  // The progress bar: its caption (repainted at once) and its position.
  virtual void SetProgressCaption(const QString& Caption) = 0;
  virtual void SetProgressToMaximum() = 0;

  // Plays `VideoFile` in a loop in the progress page's player: no controls,
  // 600 x 450 pixels at its designed place, made visible.
  virtual void PlayAnimation(const QString& VideoFile) = 0;

  // The installed program `Program` could not be started (the reason is
  // already logged): tell the user; the run must not count as started.
  virtual void StartFailed(const QString& Program) = 0;

  // The installation opened the firewall port `port` ("8000/tcp"), so its
  // removal may close it. Raises when that cannot be recorded.
  virtual void FirewallPortOpened(const QString& port) { (void)port; }

  // Closes the window, which ends the installer.
  virtual void Close() = 0;
};

} // namespace solvane
