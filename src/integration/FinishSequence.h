#pragma once

#include "integration/Firewall.h"
#include "integration/FinishHost.h"

#include <QString>

namespace solvane {

// The steps that follow the copying of files: the runtime package, the
// speech voices, the firewall exceptions, the desktop shortcut, the start of
// the product (or of the dictation set-up) and the window's close; also the
// progress page's animation and the memory trim used earlier in a run.
// TFormMain's methods of the same names call these. Main thread only.
class FinishSequence {
public:
  FinishSequence(FinishHost& host, FirewallBackend& firewall) : host_(host), firewall_(firewall) {}

  // The whole sequence, once per installation pass. Stops early, with the
  // report page showing, when the installation check finds problems.
  void FinishInstallation();

  // Shortcut, then the dictation set-up or the product, then close. A
  // program that is missing or cannot be started gets a red line and the
  // host's StartFailed before the close.
  void CreateIconsAndLaunch();

  // Starts the core program elevated and hidden, in the installer's folder;
  // does not wait. Returns whether the start request succeeded.
  bool RunKernel();

  // Starts the updater elevated and hidden with `Parameters`; does not wait.
  // Returns whether the start request succeeded.
  bool RunUpdater(const QString& Parameters);

  // Trims the installer's memory and logs its use before and after. Never throws.
  void ShrinkMemory();

  // Plays TargetDir + "brain.wmv" in a loop on the progress page.
  void StartBrainAnimation();

private:
  void InstallVoices();
  void AddFirewallExceptions();
  void CreateShortcut();
  void CreateRemovalEntry();

  FinishHost& host_;
  FirewallBackend& firewall_;
};

// Paths below the target folder that the sequence uses.
namespace finish_paths {
inline constexpr auto kRuntimePackage = "modules/agent/voices/vcredist.msi";
inline constexpr auto kProduct = "solvane.exe";
inline constexpr auto kKernel = "modules/kernel/bin/win32/kernel.exe";
inline constexpr auto kUpdater = "modules/updater/bin/win32/up.exe";
inline constexpr auto kDictationFirst = "ears/dictation/install/dictation.msi";
inline constexpr auto kDictationSecond = "modules/dictation/install/dictation.msi";
inline constexpr auto kAnimation = "brain.wmv";
} // namespace finish_paths

} // namespace solvane
