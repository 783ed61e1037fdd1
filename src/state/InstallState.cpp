#include "state/InstallState.h"

#include "catalog/DownloadPlan.h"
#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"
#include "platform/SaveTextFile.h"
#include "util/AppError.h"

#include <QFileInfo>
#include <QStringList>
#include "util/HostLock.h"

#include <exception>

namespace solvane {
namespace {

void AppendFileGroups(QStringList& lines, const TFiles& files) {
  for (const TFile& file : files) {
    lines << QStringLiteral("   <file>") << QStringLiteral("     <url>") + file.FileName + QStringLiteral("</url>")
          << QStringLiteral("     <md5>") + file.MD5 + QStringLiteral("</md5>")
          << QStringLiteral("     <size>") + QString::number(file.size) + QStringLiteral("</size>");
    // Read back by this installer; readers that do not know it skip it.
    if (!file.SHA256.isEmpty()) lines << QStringLiteral("     <sha256>") + file.SHA256 + QStringLiteral("</sha256>");
    lines << QStringLiteral("   </file>");
  }
}

// The worker writes TargetDir + url and unpacks it there: an entry that
// would leave the target folder makes the file malformed.
TFile MakeFile(const InstallState::FileValues& values) {
  if (!EntryStaysInside(values.url)) throw UnsafePathError(RefusedPathMessage(values.url));
  return TFile{values.url, values.md5, SizeFromText(values.size), values.sha256};
}

// Reads url, md5 and size into `current` until the end tag `element`,
// handing each finished file to `append`. A list or a file entry that is not
// closed (a file cut off, or its "</file>" lines lost) makes the file
// malformed: what it lists cannot be told whole.
template <class Append>
void ReadFileList(TSAXParser& parser, InstallState::FileValues& current, const QString& element, Append append) {
  bool inFile = false;
  while (parser.Scan()) {
    const TPartType kind = parser.CurPartType();
    const QString& tag = parser.Curname();
    if (kind == TPartType::ptStartTag) {
      if (tag == u"file") {
        if (inFile) throw MalformedStateError(QStringLiteral("A file entry in <%1> is not closed.").arg(element));
        inFile = true;
      } else if (tag == u"url") current.url = parser.CurContent();
      else if (tag == u"md5") current.md5 = parser.CurContent();
      else if (tag == u"size") current.size = parser.CurContent();
      else if (tag == u"sha256") current.sha256 = parser.CurContent();
    } else if (kind == TPartType::ptEndTag) {
      if (tag == u"file") {
        append(MakeFile(current));
        inFile = false;
      } else if (tag == element) {
        if (inFile) throw MalformedStateError(QStringLiteral("A file entry in <%1> is not closed.").arg(element));
        return;
      }
    }
  }
  throw MalformedStateError(QStringLiteral("The file ends inside <%1>.").arg(element));
}

// The folder element names where the entries come from.
bool ReadFolder(const QString& text) {
  if (text == u"update") return true;
  if (text == u"install") return false;
  throw ConvertError(QStringLiteral("'%1' is not a download folder").arg(text));
}

} // namespace

QString FormatInstallStatus(const InstallStatus& status) {
  QStringList lines;
  lines << QStringLiteral("<install>")
        << QStringLiteral("<progress>") + QString::number(status.TotalProgress) + u'/' +
               QString::number(status.Total) + QStringLiteral("</progress>")
        << QStringLiteral("<language>") + status.Language + QStringLiteral("</language>");
  if (status.FromUpdateFolder) lines << QStringLiteral("<folder>update</folder>");
  lines << QStringLiteral("<todownload>");
  AppendFileGroups(lines, status.ToDo);
  lines << QStringLiteral("</todownload>") << QStringLiteral("<completed>");
  AppendFileGroups(lines, status.Completed);
  lines << QStringLiteral("</completed>") << QStringLiteral("</install>");
  return lines.join(QStringLiteral("\r\n"));
}

InstallState::InstallState(InstallStateHost& host) : host_(host) {}

QString InstallState::FileName() const { return host_.TargetDir() + QStringLiteral("install.xml"); }

InstallStatus InstallState::CurrentStatus() {
  HostWriteLock locker(host_.Lock());
  InstallStatus status;
  status.TotalProgress = host_.TotalProgress();
  status.Total = host_.Total();
  status.Language = host_.Language();
  if (host_.OnLine()) {
    status.FromUpdateFolder = host_.FromUpdateFolder();
    // An archive is done once it is unpacked; until then it is still to do,
    // first, since its download is complete.
    const QSet<QString> notUnpacked = host_.ArchivesNotUnpacked();
    const auto pending = [&notUnpacked](const TFile& file) { return notUnpacked.contains(file.FileName); };
    for (const TFile& file : host_.LargeFiles().Completed + host_.SmallFiles().Completed)
      if (pending(file)) status.ToDo.append(file);
    status.ToDo += host_.LargeFiles().ToDo + host_.LargeFiles().Failed + host_.SmallFiles().ToDo +
                   host_.SmallFiles().Failed;
    status.Completed = host_.LargeFiles().Completed;
    status.Completed.removeIf(pending);
  } else {
    status.ToDo = host_.Offline().ToDo;
    status.Completed = host_.Offline().Completed;
  }
  return status;
}

void InstallState::SaveStatus() {
  // Held while the file is written too, so two writers never interleave.
  HostWriteLock locker(host_.Lock());
  SaveTextFileUTF8(FileName(), FormatInstallStatus(CurrentStatus()));
}

bool InstallState::ResumeInstallation() {
  TSAXParser parser;
  parser.LoadFromFile(FileName());
  FileValues current;
  bool fromUpdateFolder = false;
  try {
    bool lists = false, opened = false, closed = false;
    while (parser.Scan()) {
      const QString& tag = parser.Curname();
      if (parser.CurPartType() == TPartType::ptEndTag && tag == u"install") closed = true;
      if (parser.CurPartType() != TPartType::ptStartTag) continue;
      if (tag == u"todownload") ReadToDownload(parser, current);
      else if (tag == u"completed") ReadCompleted(parser, current);
      else if (tag == u"language") host_.SetUserLng(parser.CurContent());
      else if (tag == u"progress") RestoreProgress(parser.CurContent());
      else if (tag == u"folder") fromUpdateFolder = ReadFolder(parser.CurContent());
      else if (tag == u"install") opened = true;
      lists = lists || tag == u"todownload" || tag == u"completed";
    }
    // An empty file, or one that lists nothing, is no record of a run; one
    // that opens the whole with "<install>" and does not close it is cut off.
    if (!lists) throw MalformedStateError(QStringLiteral("The file lists no files to do and none completed."));
    if (opened && !closed) throw MalformedStateError(QStringLiteral("The file ends before </install>."));
  } catch (const std::exception& e) {
    // Nothing of a file that is not trusted whole is fetched.
    ForgetRestored();
    host_.Log(ErrorLogLine(QStringLiteral("Error on parser install.xml."), e), LogColor::Red);
    host_.ShowMessageBox(QStringLiteral("Error on parser install.xml. Please contact support."));
    return false;
  }
  if (fromUpdateFolder && host_.OnLine()) host_.SetFromUpdateFolder();
  if (host_.OnLine()) UnpackArchivesLeftInTarget();
  host_.Log(QStringLiteral("Restarted installation"), LogColor::Blue);
  host_.SetContinueInstalling();
  return true;
}

void InstallState::UnpackArchivesLeftInTarget() {
  // An archive is deleted once it is unpacked: one that still lies in the
  // target was not (the run ended while unpacking it, whatever wrote the
  // file). It goes first among the files to do, where the worker takes it as
  // fetched when it is whole, or fetches it again.
  TFiles& completed = host_.LargeFiles().Completed;
  TFiles left;
  for (qsizetype i = completed.size() - 1; i >= 0; --i) {
    const TFile file = completed[i];
    if (!file.FileName.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive) ||
        !QFileInfo::exists(host_.TargetDir() + file.FileName))
      continue;
    left.prepend(file);
    completed.removeAt(i);
  }
  for (const TFile& file : left)
    host_.Log(QStringLiteral("Archive ") + file.FileName +
                  QStringLiteral(" is listed as completed but still lies in the target: it is unpacked again."),
              LogColor::Black);
  for (qsizetype i = left.size() - 1; i >= 0; --i) ToDoList(left[i].size).prepend(left[i]);
}

void InstallState::ForgetRestored() {
  for (TFiles* list : {&host_.SmallFiles().ToDo, &host_.LargeFiles().ToDo, &host_.Offline().ToDo,
                       &host_.LargeFiles().Completed, &host_.Offline().Completed})
    list->clear();
  host_.SetTotalProgress(0);
  host_.SetTotal(0);
}

void InstallState::RestoreProgress(const QString& text) {
  // A text without "/" has an empty part before it, which is no number.
  const qsizetype slash = text.indexOf(u'/');
  const qint64 totalProgress = SizeFromText(slash < 0 ? QString() : text.left(slash));
  host_.SetTotalProgress(totalProgress);
  const qint64 total = SizeFromText(text.mid(slash + 1));
  host_.SetTotal(total);
  host_.SetProgressMaximum(total);
  host_.SetProgress(totalProgress, host_.Phrase(QStringLiteral("INSTALL_CHECKING")));
}

TFiles& InstallState::ToDoList(qint64 size) {
  if (!host_.OnLine()) return host_.Offline().ToDo;
  return size < DownloadPlan::kLargeFileSize ? host_.SmallFiles().ToDo : host_.LargeFiles().ToDo;
}

void InstallState::ReadToDownload(TSAXParser& parser, FileValues& current) {
  ReadFileList(parser, current, QStringLiteral("todownload"),
               [this](const TFile& file) { ToDoList(file.size).append(file); });
}

void InstallState::ReadCompleted(TSAXParser& parser, FileValues& current) {
  ReadFileList(parser, current, QStringLiteral("completed"), [this](const TFile& file) {
    (host_.OnLine() ? host_.LargeFiles().Completed : host_.Offline().Completed).append(file);
  });
}

} // namespace solvane
