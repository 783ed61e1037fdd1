/*
 * Plays the window's part in tests of the finishing sequence. Fields a test sets beforehand answer
 * the queries, while the calls that do something append a line, with their argument if they take
 * one, to `calls`. Opened ports go to `openedPorts` instead and leave no line in `calls`.
 */
#pragma once

#include "integration/FinishHost.h"
#include "support/FakeServices.h"

#include <QStringList>

namespace solvane::test {

// A window that records what the finishing sequence asked of it, in order,
// ProcessEvents among its calls.
class RecordingFinishHost : public FakeServices<FinishHost> {
public:
  RecordingFinishHost() {
    phrases.pattern = "phrase of %1";
    // The hook captures this object's address, so it must outlive any use of the hook; the
    // QReadWriteLock member already rules out copying.
    onProcessEvents = [this] { calls << "ProcessEvents"; };
  }

  bool online = true;
  bool failedFiles = false;
  bool checkResult = true;
  QString targetDir;
  QString path;
  QStringList calls;
  QStringList openedPorts; // FirewallPortOpened, in order
  QReadWriteLock lock{QReadWriteLock::Recursive};

  bool OnLine() const override { return online; }
  QString TargetDir() const override { return targetDir; }
  QString Path() const override { return path; }
  // Joined without a separator, so `path` needs its trailing slash: "/opt/a/" gives
  // "/opt/a/solvane-setup".
  QString InstallerProgram() const override { return path + "solvane-setup"; }
  QReadWriteLock& Lock() override { return lock; }
  void WaitForExtractions() override { calls << "WaitForExtractions"; }
  bool HasFailedFiles() const override { return failedFiles; }
  bool CheckInstallation() override {
    calls << "CheckInstallation";
    return checkResult;
  }
  void SetProgressCaption(const QString& Caption) override { calls << "SetProgressCaption " + Caption; }
  void SetProgressToMaximum() override { calls << "SetProgressToMaximum"; }
  void PlayAnimation(const QString& VideoFile) override { calls << "PlayAnimation " + VideoFile; }
  void StartFailed(const QString& Program) override { calls << "StartFailed " + Program; }
  void FirewallPortOpened(const QString& port) override { openedPorts << port; }
  void Close() override { calls << "Close"; }
};

} // namespace solvane::test
