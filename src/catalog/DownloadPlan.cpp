#include "catalog/DownloadPlan.h"

#include "catalog/ModuleIcon.h"
#include "catalog/ReadTextFile.h"
#include "catalog/TSAXParser.h"
#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"
#include "platform/Trash.h"
#include "util/AppError.h"
#include "util/Cp1252.h"
#include "util/FileMD5.h"
#include "util/Saturating.h"
#include "util/Sha256.h"
#include "util/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <limits>
#include <utility>

namespace solvane {
namespace {

const QString kAnimationArchive = QStringLiteral("brain.wmv.7z");

class ListDigestError : public AppError {
public:
  using AppError::AppError;
};

class EmptyFileListError : public AppError {
public:
  using AppError::AppError;
};

// A file, not a folder, is at the path.
bool FileExists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}

} // namespace

DownloadPlan::DownloadPlan(CatalogHost& host, Fetcher& fetcher, PlanTarget& target, CatalogSettings settings,
                           DigestFunction digest, int hashThreads)
    : host_(host), fetcher_(fetcher), target_(target), settings_(std::move(settings)),
      digest_(digest ? std::move(digest) : DigestFunction(FileMD5)), hashThreads_(hashThreads) {}

DownloadPlan::~DownloadPlan() = default;

QString DownloadPlan::FileListAddress(const QString& BaseURL, const TModule& module, const QString& Language) {
  const QString tail = QStringLiteral("_win32_") + AsciiLower(Language) + QStringLiteral(".xml");
  if (module.name == u"sdk") return BaseURL + QStringLiteral("sdk/sdk") + tail;
  if (module.group == u"AVATARS")
    return BaseURL + QStringLiteral("modules/agent/characters/") + module.name + u'/' + module.name + tail;
  return BaseURL + QStringLiteral("modules/") + module.name + u'/' + module.name + tail;
}

TFiles& DownloadPlan::MainList() {
  return settings_.OnLine ? target_.LargeFilesToDownload() : target_.ToExtract();
}

void DownloadPlan::CommonStart(bool emptySmallFiles) {
  host_.SetStatus(host_.Phrase(QStringLiteral("INSTALL_GETFILELIST")));
  host_.ProcessEvents();
  total_ = 0;
  target_.SetTotal(total_);

  MainList().clear();
  if (settings_.OnLine && emptySmallFiles) target_.SmallFilesToDownload().clear();
  if (!FileExists(settings_.TargetDir + QStringLiteral("brain.wmv")))
    MainList().append(TFile{kAnimationArchive, QString(), 0, settings_.AnimationSHA256});
  host_.Log(QStringLiteral("Getting file list to Download..."), LogColor::Black);
}

void DownloadPlan::TrashUnselected(const TModules& IdxModules) {
  for (const TModule& module : IdxModules) {
    if (module.selected) continue;
    const QString folder = settings_.TargetDir + ModuleFolder(module);
    // The name must name a folder of its own: "", "." or ".." would take a
    // parent folder (or more) with it.
    if (!IsInsideTarget(module.name)) {
      host_.Log(RefusedPathMessage(folder), LogColor::Red);
      continue;
    }
    if (module.FolderExisted)
      DeleteFolder(folder);
    else
      RemoveFreshIconFolder(module);
  }
}

// The folder came into being in this run, only to hold the icon just
// fetched: nothing in it is the user's, so it is removed, not trashed. Only
// the icon file goes, and then each folder that is empty, from the icon's
// up to the module's own.
void DownloadPlan::RemoveFreshIconFolder(const TModule& module) {
  const QString moduleFolder = QDir::cleanPath(settings_.TargetDir + ModuleFolder(module));
  const QString icon = IconPlace(settings_, module.name, module.group).Destination;
  QFile::remove(icon);
  QString folder = QFileInfo(icon).absolutePath();
  for (int depth = 0; depth < 8 && folder.startsWith(moduleFolder); ++depth) {
    if (!QDir().rmdir(folder)) break;
    if (folder == moduleFolder) break;
    folder = QFileInfo(folder).absolutePath();
  }
}

void DownloadPlan::BuildArchiveList(const TModules& IdxModules) {
  CommonStart(false);
  TrashUnselected(IdxModules);
  for (const TModule& module : IdxModules) {
    if (!module.selected) continue;
    total_ = SaturatingAdd(total_, module.Size);
    target_.SetTotal(total_);
    const QString fileName = AsciiLower(module.name + QStringLiteral("_win32_") + settings_.Language + QStringLiteral(".7z"));
    if (!IsInsideTarget(fileName)) {
      host_.Log(RefusedPathMessage(fileName), LogColor::Red);
      target_.EntryRefused(TFile{fileName, QString(), module.Size});
      continue;
    }
    const TFile archive{fileName, QString(), module.Size, module.ArchiveSHA256};
    if (settings_.OnLine)
      InsertLargestFirst(MainList(), archive);
    else
      MainList().append(archive);
  }
  host_.SetProgressMaximum(total_);
}

void DownloadPlan::BuildFileList(const TModules& IdxModules) {
  CommonStart(true);
  TrashUnselected(IdxModules);
  prefetch_ = std::make_unique<DigestPrefetch>(digest_, hashThreads_);
  queued_.clear();
  FileListValues values; // carried over from entry to entry and from list to list
  bool completed = true;
  for (const TModule& module : IdxModules) {
    if (!module.selected) continue;
    if (!ReadModuleFileList(module, values)) {
      completed = false;
      break;
    }
  }
  prefetch_.reset();
  if (completed) host_.SetProgressMaximum(total_);
}

bool DownloadPlan::ReadModuleFileList(const TModule& module, FileListValues& values) {
  const QString address = FileListAddress(settings_.BaseURL, module, settings_.Language);
  host_.Log(QStringLiteral("Accessing ") + address, LogColor::Black);
  host_.SetStatus(host_.Phrase(QStringLiteral("INSTALL_GETMODULEFILELIST")) + CapitalizeName(module.name));
  host_.ProcessEvents();

  QString text;
  QByteArray bytes;
  try {
    if (settings_.OnLine) {
      text = fetcher_.GetUrlText(address);
      bytes = EncodeCp1252(text);
      host_.ProcessEvents();
    } else {
      bytes = ReadFileBytes(address);
      text = TextFromFileBytes(bytes);
    }
    // A signed catalogue names the digest of each list; a list that does not
    // match is refused like one that cannot be fetched.
    if (settings_.Verified() && !SameSHA256(BytesSHA256(bytes), module.FileListSHA256))
      throw ListDigestError(QStringLiteral("The file list %1 does not match its signed digest (SHA-256 %2, expected "
                                           "%3).")
                                .arg(address, BytesSHA256(bytes),
                                     module.FileListSHA256.isEmpty() ? QStringLiteral("none") : module.FileListSHA256));
  } catch (const std::exception& e) {
    RefuseList(module, e);
    return false;
  }

  if (!host_.Aborted()) PrefetchDigests(text, values);
  TSAXParser parser;
  parser.setXML(text);
  qsizetype entries = 0;
  QStringList listed;
  try {
    ScanFileList(parser, values, total_, [this] { return host_.Aborted(); },
                 [this, &entries, &listed](const FileListValues& entry) {
                   ++entries;
                   if (IsInsideTarget(entry.InstalledPath())) listed << entry.InstalledPath();
                   HandleEntry(entry);
                 });
    // Every module has files: a list without any cannot be what was
    // published, and planning from it would leave the module unchecked.
    if (entries == 0 && !host_.Aborted())
      throw EmptyFileListError(QStringLiteral("The file list %1 holds no file.").arg(address));
  } catch (const std::exception& e) {
    target_.SetTotal(total_);
    host_.Log(ErrorLogLine(QStringLiteral("Error on parser File List."), e), LogColor::Red);
    host_.ShowMessageBox(QStringLiteral("Error on parser File List. Please contact support."));
    target_.ListRejected(RejectedList(module));
    return false;
  }
  target_.SetTotal(total_);
  target_.FilesListed(listed);
  return true;
}

TFile DownloadPlan::RejectedList(const TModule& module) const {
  const QString list = FileListAddress(QString(), module, settings_.Language);
  return TFile{list + QStringLiteral(".7z"), QString(), 0, module.FileListSHA256};
}

// A list that cannot be fetched, read or trusted also counts as a file the
// pass failed to get: otherwise the run would end as a success with the
// module unrepaired.
void DownloadPlan::RefuseList(const TModule& module, const std::exception& e) {
  host_.Log(ErrorLogLine(QStringLiteral("Error getting File List to Download."), e), LogColor::Red);
  host_.ShowMessageBox(host_.Phrase(QStringLiteral("INSTALL_ERRORFILELIST")));
  MainList().clear();
  target_.ListRejected(RejectedList(module));
}

// Reads the list ahead and queues the digest of every file NeedsDownload will
// ask for, in list order, so the pool hashes while the entries are handled.
// A list that cannot be parsed is prefetched up to the fault.
void DownloadPlan::PrefetchDigests(const QString& text, FileListValues values) {
  TSAXParser parser;
  parser.setXML(text);
  qint64 ignoredTotal = 0;
  try {
    ScanFileList(parser, values, ignoredTotal, [] { return false; }, [this](const FileListValues& entry) {
      if (WillHash(entry)) prefetch_->Prefetch(settings_.TargetDir + entry.InstalledPath());
    });
  } catch (const AppError&) {
    // a size that is no number, or a list cut short
  }
}

bool DownloadPlan::WillHash(const FileListValues& entry) const {
  return entry.url != kAnimationArchive && IsInsideTarget(entry.FileName()) &&
         IsInsideTarget(entry.InstalledPath()) && entry.format != u"DB" &&
         FileExists(settings_.TargetDir + entry.InstalledPath());
}

bool DownloadPlan::IsSafe(const FileListValues& entry) {
  // Both the downloaded archive and the file it installs must stay inside.
  if (IsInsideTarget(entry.FileName()) && IsInsideTarget(entry.InstalledPath())) return true;
  host_.Log(RefusedPathMessage(entry.url), LogColor::Red);
  target_.EntryRefused(TFile{entry.url, entry.MD5, entry.size, entry.SHA256});
  return false;
}

void DownloadPlan::HandleEntry(const FileListValues& entry) {
  if (entry.url == kAnimationArchive) {
    // Supplies the digest and size of the animation archive queued first;
    // nothing when the animation is already installed.
    TFiles& list = MainList();
    if (!list.isEmpty() && list.first().FileName == kAnimationArchive) {
      list.first().MD5 = entry.MD5;
      list.first().size = entry.size;
    }
    return;
  }
  if (!IsSafe(entry)) return;
  if (!NeedsDownload(settings_.TargetDir + entry.InstalledPath(), entry.MD5, entry.format)) return;

  const TFile file{entry.FileName(), entry.MD5, entry.size, entry.SHA256};
  // A file listed by two modules is fetched once.
  if (queued_.contains(file.FileName)) return;
  queued_.insert(file.FileName);
  if (!settings_.OnLine)
    target_.ToExtract().append(file);
  else if (file.size < kLargeFileSize)
    target_.SmallFilesToDownload().append(file);
  else
    InsertLargestFirst(target_.LargeFilesToDownload(), file);
}

// The large-file worker fetches its archives largest first, so that the last
// byte to arrive belongs to the smallest one and only its unpack is left then.
// The animation archive keeps the head, where it was queued to be seen first.
void DownloadPlan::InsertLargestFirst(TFiles& list, const TFile& file) {
  qsizetype at = !list.isEmpty() && list.first().FileName == kAnimationArchive ? 1 : 0;
  while (at < list.size() && list[at].size >= file.size) ++at;
  list.insert(at, file);
}

bool DownloadPlan::NeedsDownload(const QString& installedFile, const QString& listDigest, const QString& format) {
  if (!FileExists(installedFile)) return true;
  host_.SetStatus(host_.Phrase(QStringLiteral("INSTALL_CANDOWNLOAD")) + QStringLiteral(" - ") +
                  QFileInfo(installedFile).fileName());
  host_.ProcessEvents();
  if (AsciiUpper(format) == u"DB") return false;
  return CurrentDigest(installedFile) != listDigest;
}

QString DownloadPlan::CurrentDigest(const QString& path) {
  if (!prefetch_) return digest_(path);
  return prefetch_->Digest(path, [this] { host_.ProcessEvents(); });
}

} // namespace solvane
