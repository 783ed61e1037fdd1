#include "integration/FinishSequence.h"

#include "integration/DesktopShortcut.h"
#include "integration/VoiceRegistration.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"
#include "util/FileUtil.h"
#include "util/HostLock.h"
#include "util/TextUtil.h"

#include <QDir>
#include <QFileInfo>

namespace solvane {

using namespace finish_paths;

namespace {

bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

// One argument of a parameter text, quoted so blanks and quotes in it stay
// part of it (a literal quote is tripled inside the quotes).
QString QuotedParameter(QString argument) {
  return '"' + argument.replace('"', "\"\"\"") + '"';
}

// Why `program` cannot be started, or empty when it can be asked for.
QString StartProblem(const QString& program) {
  const QFileInfo info(program);
  if (!info.exists()) return "the file is missing";
  if (!info.isFile() || !info.isExecutable()) return "the file is not an executable program";
  return {};
}

} // namespace

void FinishSequence::FinishInstallation() {
  ShrinkMemory();
  host_.WaitForExtractions();
  // Online every pass is checked; offline only a pass that lost files, so
  // an installation without a module never ends as a successful one.
  if ((host_.OnLine() || host_.HasFailedFiles()) && !host_.CheckInstallation()) return;
  host_.Log("Installing Voices...", LogColor::Black);
  InstallVoices();
  host_.Log("Adding firewall exception...", LogColor::Black);
  AddFirewallExceptions();
  CreateIconsAndLaunch();
}

void FinishSequence::InstallVoices() {
  const QString target = host_.TargetDir();
  try {
    const QString package = target + kRuntimePackage;
    if (FileExists(package)) {
      host_.Log("Installing Visual C++ 2005 redistributable...", LogColor::Black);
      RunAndWait("msiexec", "/i " + QuotedParameter(package) + " /quiet");
    } else if (!WindowsRuntimeNeeded()) {
      // The package exists for Windows only; its absence is the normal case here.
      host_.Log("Visual C++ 2005 redistributable not needed on this system.", LogColor::Black);
    } else {
      host_.Log("Visual C++ 2005 redistributable NOT FOUND!!", LogColor::Red);
    }
    host_.Log("Starting Voice register...", LogColor::Black);
    RegisterVoices(target);
  } catch (...) {
    host_.Log("Error on Voice register!", LogColor::Red);
  }
}

void FinishSequence::AddFirewallExceptions() {
  const QString target = host_.TargetDir();
  if (!firewall_.Active()) {
    host_.Log("No active firewall (firewalld or ufw): nothing to add.", LogColor::Black);
    return;
  }
  // A firewall that filters by port only has no program entries: they are
  // skipped and the core program's port is still opened.
  const bool programs = firewall_.HasProgramEntries();
  try {
    if (programs) {
      AuthorizeFirewallApplication(firewall_, "Solvane", target + kProduct);
      AuthorizeFirewallApplication(firewall_, "Solvane", target + kKernel);
    }
    // A port open before the installation stays the user's: it is neither
    // added nor, later, closed by the removal.
    if (FirewallPortIsOpen(firewall_, 8000)) {
      host_.Log("Firewall port 8000 is open already; left as it is.", LogColor::Black);
    } else {
      // Recorded first: a removal closes it even if the run ends meanwhile.
      host_.FirewallPortOpened("8000/tcp");
      OpenFirewallPort(firewall_, "Solvane", 8000);
    }
    if (programs) AuthorizeFirewallApplication(firewall_, "Solvane - Updater", target + kUpdater);
  } catch (...) {
    host_.Log("Error on adding firewall exception!", LogColor::Red);
  }
}

void FinishSequence::CreateIconsAndLaunch() {
  host_.Log("Starting icon creation...", LogColor::Black);
  try {
    CreateShortcut();
  } catch (...) {
    host_.Log("Erro on icon creation!", LogColor::Red);
  }
  CreateRemovalEntry();
  host_.SetProgressToMaximum();
  const QString target = host_.TargetDir();
  const bool dictation = FileExists(target + kDictationFirst) || FileExists(target + kDictationSecond);
  const QString program = target + (dictation ? kUpdater : kKernel);
  host_.Log(dictation ? "Installing Dictation..." : "Loading Solvane...", LogColor::Blue);
  QString problem = StartProblem(program);
  if (problem.isEmpty() && !(dictation ? RunUpdater("-DRAGON") : RunKernel()))
    problem = "the system did not start it";
  if (!problem.isEmpty()) {
    host_.Log("Cannot start " + program + ": " + problem, LogColor::Red);
    host_.StartFailed(program);
  }
  host_.Close();
}

// "Remove Solvane" in the application menu runs this installer with --remove
// for this target folder and registry store, so it finds the installation
// even after a removal that stopped half way took the registry value.
void FinishSequence::CreateRemovalEntry() {
  QString drive = host_.TargetDir();
  if (drive.endsWith("solvane/")) drive.chop(8);
  try {
    CreateRemovalMenuEntry(QFileInfo(host_.InstallerProgram()).absoluteFilePath(),
                           {"--remove", "--drive=" + drive, "--registry-dir=" + RegistryFolder()});
  } catch (const std::exception& e) {
    host_.Log("Cannot create the menu entry \"Remove Solvane\": " + QString::fromUtf8(e.what()), LogColor::Red);
  }
}

void FinishSequence::CreateShortcut() {
  host_.SetProgressCaption(host_.Phrase("INSTALL_CREATINGICONS"));
  const QString program = host_.TargetDir() + kProduct;
  const QString desktop = GetSpecialFolder(SpecialFolder::Desktop);
  if (desktop.isEmpty()) throw ShortcutError("The desktop folder is unknown");
  // A desktop without a session may not have made its folder yet.
  if (!QDir().mkpath(desktop)) throw ShortcutError("Cannot create the desktop folder " + desktop);
  CreateDesktopShortcut(WithSlash(desktop), program, WithSlash(QFileInfo(program).path()));
}

// The core program starts in the installer's folder. It gets that folder as
// its own working folder instead of the installer changing its current
// folder, which is shared by every thread of the process.
bool FinishSequence::RunKernel() {
  return StartProgram(host_.TargetDir() + kKernel, "", host_.Path(), true, true);
}

bool FinishSequence::RunUpdater(const QString& Parameters) {
  return StartProgram(host_.TargetDir() + kUpdater, Parameters, "", true, true);
}

void FinishSequence::ShrinkMemory() {
  try {
    HostWriteLock lock(host_.Lock());
    QString text = "Kernel - Memory Manager<BR>&nbsp;&nbsp; Memory use before shrink: " +
                   FormatByteSize(GetWorkingSetSize()) + "<BR>";
    TrimWorkingSet();
    text += "&nbsp;&nbsp; Memory use after shrink: " + FormatByteSize(GetWorkingSetSize());
    host_.Log(text, LogColor::Black);
  } catch (...) {
    host_.Log("Kernel: Shrink Memory error!", LogColor::Red);
  }
}

void FinishSequence::StartBrainAnimation() {
  host_.Log("Starting Brain animation.", LogColor::Blue);
  host_.ProcessEvents();
  host_.PlayAnimation(host_.TargetDir() + kAnimation);
  ShrinkMemory();
}

} // namespace solvane
