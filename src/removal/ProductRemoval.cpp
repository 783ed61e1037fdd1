#include "removal/ProductRemoval.h"

#include "integration/DesktopShortcut.h"
#include "integration/Firewall.h"
#include "integration/VoiceRegistration.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/Trash.h"
#include "util/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {
namespace {

constexpr auto kRegistryKey = "\\SOFTWARE\\Solvane";
constexpr int kSteps = 6;


// Removes one file, or one folder with everything in it, without the trash.
bool DeleteNow(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
  return QFile::remove(path);
}

} // namespace

QStringList RunningProductPrograms(const QString& targetDir, const QStringList& processes) {
  QStringList running;
  if (targetDir.isEmpty()) return running;
  for (const QString& program : processes)
    if (program.startsWith(targetDir)) running << program;
  return running;
}

ProductRemoval::ProductRemoval(RemovalHost& host, FirewallBackend& firewall, RemovalOptions options)
    : host_(host), firewall_(firewall), options_(options) {}

void ProductRemoval::Failed(RemovalResult& result, const QString& what) {
  host_.Log(QStringLiteral("Cannot remove ") + what, LogColor::Red);
  result.left << what;
}

RemovalResult ProductRemoval::Run(const QString& targetDir, const QStringList& processes) {
  RemovalResult result;
  result.running = RunningProductPrograms(targetDir, processes);
  for (const QString& program : result.running) host_.Log(QStringLiteral("Software is opened: ") + program, LogColor::Red);
  if (!result.running.isEmpty()) return result;

  host_.Log(QStringLiteral("Removing Solvane from ") + (targetDir.isEmpty() ? QStringLiteral("(no target folder)")
                                                                           : targetDir),
            LogColor::Blue);
  RemoveFirewallPort(result);
  RemoveVoices(result);
  RemoveDesktopEntry(result);
  RemoveFiles(targetDir, result);
  // The target folder's value goes only with the files, so a removal that
  // stopped half way still finds them when it runs again.
  if (result.left.isEmpty()) RemoveRegistryValue(result);
  if (result.left.isEmpty()) RemoveMenuEntry(result);
  host_.Log(result.left.isEmpty() ? QStringLiteral("Solvane removed.") : QStringLiteral("Solvane partly removed."),
            result.left.isEmpty() ? LogColor::Blue : LogColor::Red);
  return result;
}

void ProductRemoval::RemoveFirewallPort(RemovalResult& result) {
  host_.Step(0, kSteps, QStringLiteral("firewall"));
  if (!firewall_.Active()) {
    host_.Log(QStringLiteral("No active firewall (firewalld or ufw): no entry to remove."), LogColor::Black);
    return;
  }
  try {
    CloseFirewallPort(firewall_, QStringLiteral("Solvane"), 8000);
    host_.Log(QStringLiteral("Firewall port 8000 closed."), LogColor::Black);
  } catch (const std::exception& e) {
    Failed(result, QStringLiteral("the firewall entry for port 8000: ") + ExceptionMessage(e));
  }
}

void ProductRemoval::RemoveVoices(RemovalResult& result) {
  host_.Step(1, kSteps, QStringLiteral("voices"));
  for (const QString& key : UnregisterVoices()) Failed(result, QStringLiteral("the registry key ") + key);
}

void ProductRemoval::RemoveDesktopEntry(RemovalResult& result) {
  host_.Step(2, kSteps, QStringLiteral("desktop"));
  const QString desktop = GetSpecialFolder(SpecialFolder::Desktop);
  if (desktop.isEmpty()) return;
  const QString entry = desktop + DesktopShortcutFileName();
  if (!DeleteNow(entry)) Failed(result, entry);
}

void ProductRemoval::RemoveFiles(const QString& targetDir, RemovalResult& result) {
  host_.Step(3, kSteps, QStringLiteral("files"));
  if (targetDir.isEmpty() || !QFileInfo(targetDir).isDir()) return;
  const QFileInfoList entries =
      QDir(targetDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.fileName() == u"database" && !options_.Purge) continue;
    const QString path = entry.isDir() && !entry.isSymLink() ? entry.filePath() + u'/' : entry.filePath();
    // A link goes itself, never what it points to.
    const bool gone = options_.Trash && !entry.isSymLink() ? DeleteFolder(path) : DeleteNow(entry.filePath());
    if (gone || (!QFileInfo::exists(entry.filePath()) && !QFileInfo(entry.filePath()).isSymLink()))
      host_.Log((options_.Trash ? QStringLiteral("Moved to the trash: ") : QStringLiteral("Deleted: ")) + path,
                LogColor::Black);
    else
      Failed(result, path);
  }
  // The folder itself goes when nothing of the user's stays in it.
  if (QDir(targetDir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) &&
      !QDir().rmdir(targetDir))
    Failed(result, targetDir);
}

void ProductRemoval::RemoveRegistryValue(RemovalResult& result) {
  host_.Step(4, kSteps, QStringLiteral("registry"));
  const QString key = QLatin1String(kRegistryKey);
  if (RegistryKeyExists(RegistryRoot::CurrentUser, key) && !DeleteRegistryKey(RegistryRoot::CurrentUser, key))
    Failed(result, QStringLiteral("the registry key ") + key);
}

void ProductRemoval::RemoveMenuEntry(RemovalResult& result) {
  host_.Step(5, kSteps, QStringLiteral("menu"));
  const QString folder = ApplicationsFolder();
  if (folder.isEmpty()) return;
  const QString entry = folder + RemovalMenuEntryFileName();
  if (!DeleteNow(entry)) Failed(result, entry);
}

} // namespace solvane
