#include "removal/ProductRemoval.h"

#include "integration/DesktopShortcut.h"
#include "integration/Firewall.h"
#include "integration/VoiceRegistration.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/Trash.h"
#include "removal/InstallRecord.h"
#include "util/AppError.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace solvane {
namespace {

constexpr auto kRegistryKey = "\\SOFTWARE\\Solvane";

// The values the installer keeps per signed channel beside "Path": the
// highest sequence accepted and the key the channel is trusted with, named
// "ChannelSequence:<channel>:<key id>" and "ChannelKey:<channel>:<key id>".
QStringList ChannelRecordValues(const QStringList& names) {
  QStringList found;
  for (const QString& name : names)
    if (name.startsWith(QLatin1String("ChannelSequence:"), Qt::CaseInsensitive) ||
        name.startsWith(QLatin1String("ChannelKey:"), Qt::CaseInsensitive))
      found << name;
  return found;
}

constexpr int kSteps = 6;
constexpr auto kPortSpec = "8000/tcp";
// The program the desktop entry starts, below the target folder.
constexpr auto kProductProgram = "solvane.exe";

// The installer's own files at fixed places, beside what the record names.
const QStringList& OwnFiles() {
  static const QStringList files{QStringLiteral("install.xml"), QStringLiteral("database/logs/installlog.html"),
                                 QStringLiteral("database/logs/report.html")};
  return files;
}

bool Gone(const QString& path) { return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink(); }

// Removes one file or link, without the trash. Folders are never deleted
// with what is in them: what is in them may have changed since they were
// looked at.
bool DeleteNow(const QString& path) {
  if (Gone(path)) return true;
  return QFile::remove(path);
}

QString Below(const QString& folder, const QString& name) { return folder.isEmpty() ? name : folder + u'/' + name; }

// What of a target folder is the installation's, by the record.
class Ownership {
public:
  Ownership(const InstallRecord& record, bool purge) : record_(record), purge_(purge) {
    for (const QSet<QString>* paths : {&record.Files, &record.Folders, &record.Downloads})
      for (const QString& path : *paths) AddParents(path);
    for (const QString& path : OwnFiles()) AddParents(path);
    folders_ += record.Folders;
  }

  bool File(const QString& rel) const {
    if (rel == QLatin1String(kInstallRecordFile)) return false; // goes last, with the folder
    if (purge_ && InData(rel)) return true;
    return record_.Files.contains(rel) || record_.Downloads.contains(rel) || OwnFiles().contains(rel) ||
           PartOfDownload(rel);
  }
  bool Folder(const QString& rel) const { return folders_.contains(rel) || (purge_ && InData(rel)); }
  // The product's data, which stays without Purge and is no file of the user's.
  static bool InData(const QString& rel) { return rel == u"database" || rel.startsWith(QLatin1String("database/")); }

private:
  void AddParents(const QString& path) {
    for (qsizetype slash = path.indexOf(u'/'); slash > 0; slash = path.indexOf(u'/', slash + 1))
      folders_.insert(path.left(slash));
  }
  // A download's part files, its part record and its join file, by the names
  // the transfer gives them: ".A0<range>" for at most 128 ranges, the range
  // written without leading zeros, ".A0-first" while the first is set aside.
  bool PartOfDownload(const QString& rel) const {
    static const QRegularExpression suffix(
        QStringLiteral("\\.(A0([0-9]|[1-9][0-9]|1[01][0-9]|12[0-7])|A0-first|AVL|join)$"));
    const QRegularExpressionMatch match = suffix.match(rel);
    return match.hasMatch() && record_.Downloads.contains(rel.left(match.capturedStart()));
  }

  const InstallRecord& record_;
  bool purge_;
  QSet<QString> folders_;
};

// What to take from the target folder: whole folders where everything in them
// is the installation's (only into the trash, where a file the user put in
// meanwhile can still be found), single items elsewhere, then the folders that
// were the installation's, deepest first, once they are empty.
struct Sweep {
  struct Item {
    QString rel;
    bool folder;
  };
  bool wholeFolders = false;
  QList<Item> remove;
  QStringList prune;
  QStringList kept;
};

// Sorts out the folder `rel` of `target`; true when it is the installation's
// whole, so the caller takes it as one. Links are never followed.
bool Visit(const QString& target, const QString& rel, const Ownership& own, Sweep& sweep) {
  const QFileInfoList entries = QDir(target + rel).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  bool whole = !rel.isEmpty() && sweep.wholeFolders;
  QList<Sweep::Item> ours;
  for (const QFileInfo& entry : entries) {
    const QString child = Below(rel, entry.fileName());
    if (entry.isDir() && !entry.isSymLink()) {
      if (Visit(target, child, own, sweep) && own.Folder(child))
        ours.append({child, true});
      else
        whole = false;
    } else if (own.File(child)) {
      ours.append({child, false});
    } else {
      whole = false;
      if (child != QLatin1String(kInstallRecordFile) && !Ownership::InData(child)) sweep.kept << child;
    }
  }
  if (whole) return true;
  sweep.remove += ours;
  if (own.Folder(rel)) sweep.prune << rel;
  return false;
}

} // namespace

QStringList RunningProductPrograms(const QString& targetDir, const QStringList& processes) {
  QStringList running;
  if (targetDir.isEmpty()) return running;
  for (const QString& program : processes)
    if (program.startsWith(targetDir)) running << program;
  return running;
}

bool HoldsInstallationOrNothing(const QString& targetDir) {
  if (targetDir.isEmpty() || Gone(targetDir)) return true;
  return ReadInstallRecord(targetDir).has_value();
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

  std::optional<InstallRecord> record;
  if (!targetDir.isEmpty() && !Gone(targetDir)) {
    record = ReadInstallRecord(targetDir);
    if (!record) {
      // A moved drive, a hand-edited or damaged registry store: whatever is
      // there is not known to be the installation's.
      result.notInstalled = true;
      host_.Log(QStringLiteral("Not removed: ") + targetDir + QStringLiteral(" holds no installation of Solvane (no ") +
                    QLatin1String(kInstallRecordFile) + QStringLiteral("); nothing was touched."),
                LogColor::Red);
      return result;
    }
    if (record->RejectedLines > 0)
      host_.Log(QStringLiteral("The installation record has %1 unusable lines; what they name stays.")
                    .arg(record->RejectedLines),
                LogColor::Red);
  }

  host_.Log(QStringLiteral("Removing Solvane from ") + (targetDir.isEmpty() ? QStringLiteral("(no target folder)")
                                                                           : targetDir),
            LogColor::Blue);
  const InstallRecord* known = record ? &*record : nullptr;
  RemoveFirewallPort(known, result);
  RemoveVoices(targetDir, result);
  RemoveDesktopEntry(targetDir, result);
  RemoveFiles(targetDir, known, result);
  // The target folder's value goes only with the files, so a removal that
  // stopped half way still finds them when it runs again; the record goes
  // last, so such a removal still knows the folder as an installation.
  if (result.left.isEmpty()) RemoveRegistryValue(targetDir, result);
  if (result.left.isEmpty()) RemoveMenuEntry(targetDir, result);
  if (result.left.isEmpty() && known) RemoveRecord(targetDir, result);
  if (!result.kept.isEmpty())
    host_.Log(QStringLiteral("Kept %1 files that Solvane did not install in ").arg(result.kept.size()) + targetDir,
              LogColor::Black);
  host_.Log(result.left.isEmpty() ? QStringLiteral("Solvane removed.") : QStringLiteral("Solvane partly removed."),
            result.left.isEmpty() ? LogColor::Blue : LogColor::Red);
  return result;
}

void ProductRemoval::RemoveFirewallPort(const InstallRecord* record, RemovalResult& result) {
  host_.Step(0, kSteps, QStringLiteral("firewall"));
  // A port the user had opened before the installation stays open.
  if (!record || !record->Ports.contains(QLatin1String(kPortSpec))) {
    host_.Log(QStringLiteral("Firewall port 8000 was not opened by the installation: left as it is."), LogColor::Black);
    return;
  }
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

void ProductRemoval::RemoveVoices(const QString& targetDir, RemovalResult& result) {
  host_.Step(1, kSteps, QStringLiteral("voices"));
  for (const QString& key : UnregisterVoices(targetDir)) Failed(result, QStringLiteral("the registry key ") + key);
}

// An entry that the installation of another target folder wrote since is
// that installation's.
bool ProductRemoval::OtherInstallations(const QString& entry, const QString& argument) {
  if (argument.isEmpty() || Gone(entry) || DesktopEntryRuns(entry, argument)) return false;
  host_.Log(QStringLiteral("Left ") + entry + QStringLiteral(": it belongs to another installation."), LogColor::Black);
  return true;
}

void ProductRemoval::RemoveDesktopEntry(const QString& targetDir, RemovalResult& result) {
  host_.Step(2, kSteps, QStringLiteral("desktop"));
  const QString desktop = GetSpecialFolder(SpecialFolder::Desktop);
  if (desktop.isEmpty()) return;
  const QString entry = desktop + DesktopShortcutFileName();
  if (OtherInstallations(entry, targetDir.isEmpty() ? QString() : targetDir + QLatin1String(kProductProgram))) return;
  if (!DeleteNow(entry)) Failed(result, entry);
}

bool ProductRemoval::RemovePath(const QString& path, bool folder) {
  // A link goes itself, never what it points to.
  const QString shown = folder ? path + u'/' : path;
  const bool trash = options_.Trash && !QFileInfo(path).isSymLink();
  if ((trash ? DeleteFolder(shown) : DeleteNow(path)) || Gone(path)) {
    host_.Log((trash ? QStringLiteral("Moved to the trash: ") : QStringLiteral("Deleted: ")) + shown, LogColor::Black);
    return true;
  }
  return false;
}

void ProductRemoval::RemoveFiles(const QString& targetDir, const InstallRecord* record, RemovalResult& result) {
  host_.Step(3, kSteps, QStringLiteral("files"));
  if (!record || !QFileInfo(targetDir).isDir() || QFileInfo(targetDir).isSymLink()) return;
  const Ownership own(*record, options_.Purge);
  Sweep sweep;
  sweep.wholeFolders = options_.Trash;
  Visit(targetDir, QString(), own, sweep);
  for (const Sweep::Item& item : sweep.remove)
    if (!RemovePath(targetDir + item.rel, item.folder)) Failed(result, targetDir + item.rel + (item.folder ? "/" : ""));
  // Deepest first: each folder was listed after everything below it.
  for (const QString& folder : sweep.prune) QDir().rmdir(targetDir + folder);
  for (const QString& kept : sweep.kept) host_.Log(QStringLiteral("Kept (not installed by Solvane): ") + kept, LogColor::Black);
  result.kept = sweep.kept;
}

void ProductRemoval::RemoveRegistryValue(const QString& targetDir, RemovalResult& result) {
  host_.Step(4, kSteps, QStringLiteral("registry"));
  const QString key = QLatin1String(kRegistryKey);
  // The value names this target folder, or another installation's: only the
  // first is this installation's to take. The key goes when nothing else is in it.
  // The signed channels' records go with it; while another installation is
  // named they stay, as it still updates from those channels.
  const auto saved = ReadRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("Path"));
  if (saved && !targetDir.isEmpty() && WithSlash(*saved) != targetDir) return;
  QStringList values = ChannelRecordValues(RegistryValueNames(RegistryRoot::CurrentUser, key));
  if (saved) values.prepend(QStringLiteral("Path"));
  bool failed = false;
  for (const QString& value : values) {
    if (DeleteRegistryValue(RegistryRoot::CurrentUser, key, value)) continue;
    Failed(result, QStringLiteral("the registry value ") + key + u'\\' + value);
    failed = true;
  }
  if (!failed) DeleteRegistryKeyIfEmpty(RegistryRoot::CurrentUser, key);
}

void ProductRemoval::RemoveMenuEntry(const QString& targetDir, RemovalResult& result) {
  host_.Step(5, kSteps, QStringLiteral("menu"));
  const QString folder = ApplicationsFolder();
  if (folder.isEmpty()) return;
  const QString entry = folder + RemovalMenuEntryFileName();
  // The entry names the drive: the target folder without its "solvane/".
  QString drive = targetDir;
  if (drive.endsWith(QLatin1String("solvane/"))) drive.chop(8);
  if (OtherInstallations(entry, targetDir.isEmpty() ? QString() : QStringLiteral("--drive=") + drive)) return;
  if (!DeleteNow(entry)) Failed(result, entry);
}

void ProductRemoval::RemoveRecord(const QString& targetDir, RemovalResult& result) {
  // The record stays while anything else does: a later removal (with Purge,
  // say) still finds the folder an installation's.
  const QString record = targetDir + QLatin1String(kInstallRecordFile);
  const QString database = targetDir + QStringLiteral("database");
  const auto only = [](const QString& folder, const QString& name) {
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return entries == QStringList{name};
  };
  if (!only(targetDir, QStringLiteral("database")) || !only(database, QFileInfo(record).fileName())) return;
  if (!QFile::remove(record) || !QDir().rmdir(database) || !QDir().rmdir(targetDir)) Failed(result, targetDir);
}

} // namespace solvane
