#include "app/TFormMain.h"

#include "app/ChannelRecord.h"
#include "app/HostAdapters.h"
#include "app/PhraseTable.h"
#include "app/ProxyInUse.h"
#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"
#include "catalog/ModuleIcon.h"
#include "catalog/NetFetcher.h"
#include "catalog/OffThreadFetcher.h"
#include "catalog/ReadTextFile.h"
#include "catalog/TModule.h"
#include "checks/ReportPage.h"
#include "checks/RunningPrograms.h"
#include "checks/SystemReport.h"
#include "app/ArrivingDownload.h"
#include "extract/ArchiveCheck.h"
#include "extract/ExtractionSlots.h"
#include "extract/StagingFolder.h"
#include "extract/TExtractAll.h"
#include "integration/FinishSequence.h"
#include "net/TDown.h"
#include "net/UtilNet.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"
#include "removal/ProductRemoval.h"
#include "state/InstallState.h"
#include "util/AppError.h"
#include "util/FileUtil.h"
#include "util/HostLock.h"
#include "util/HtmlUtil.h"
#include "util/Saturating.h"
#include "util/TextUtil.h"
#include "util/UtilVersion.h"
#include "util/WindowThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>

namespace solvane {
namespace {

constexpr auto kRegistryKey = "\\SOFTWARE\\Solvane";

// The folder `folder` of `channel` on the download server `server`, ending in "/".
QString ChannelFolder(const QString& server, const QString& channel, const char* folder) {
  return server + u'/' + channel + u'/' + QLatin1String(folder) + u'/';
}

} // namespace

QString TargetFolderOn(const QString& drive) { return WithSlash(drive) + QStringLiteral("solvane/"); }

TFormMain::TFormMain(View& view, Settings settings, const QString& exeFile, FirewallBackend& firewall,
                     QObject* parent)
    : QObject(parent), view_(view), settings_(std::move(settings)), exeFile_(exeFile), firewall_(firewall) {
  waitClock_.start();
  hosts_ = std::make_unique<HostAdapters>(*this, view_);
  fetcher_ = std::make_unique<NetFetcher>();
  loadingFetcher_ = std::make_unique<OffThreadFetcher>(*fetcher_);
  extractions_ = std::make_unique<ExtractionSlots>(hosts_->Extraction());
  // The state file follows every archive that ends unpacking.
  connect(extractions_.get(), &ExtractionSlots::SlotEmptied, this, [this] {
    if (state_.StateFileLive()) hosts_->Down().SaveStatus();
  }, Qt::QueuedConnection);
  finish_ = std::make_unique<FinishSequence>(hosts_->Finish(), firewall_);
}

TFormMain::~TFormMain() {
  // Download workers first: they log and hand archives to the extractions.
  StopDownloadWorkers();
  largeFilesWorker_.reset();
  smallFilesWorker_.reset();
  extractAllWorker_.reset();
  extractions_.reset();
}

QString TFormMain::Language() const {
  std::lock_guard guard(languageMutex_);
  return language_;
}

void TFormMain::SetLanguage(const QString& code) {
  std::lock_guard guard(languageMutex_);
  language_ = code;
}

QString TFormMain::Phrase(const QString& Id) const { return solvane::Phrase(Language(), Id); }

QString TFormMain::ServerChannelAddress(const char* folder) const {
  return ChannelFolder(settings_.DownloadServer, state_.Channel(), folder);
}

QStringList TFormMain::MirrorAddresses(const QString& address) const {
  // The same folder of the same channel on every mirror.
  QStringList addresses;
  if (!address.startsWith(settings_.DownloadServer)) return addresses;
  const QString folder = address.mid(settings_.DownloadServer.size());
  for (const QString& mirror : settings_.MirrorList()) addresses << mirror + folder;
  return addresses;
}

void TFormMain::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    log_.AppException(e);
  } catch (...) {
    log_.AppException(QStringLiteral("unknown exception"));
  }
}

// ---------------------------------------------------------------- start-up

void TFormMain::FormCreate() {
  context_.ExeVersion = GetFileVersion(exeFile_);
  view_.SetText(Control::LbVersion, context_.ExeVersion);

  try {
    (void)view_.MediaPlayerVersion();
  } catch (const std::exception& e) {
    view_.SetText(Control::HTMWMP,
                  QStringLiteral("<FONT color=\"#FF0000\"><P align=\"center\">You Windows Media Player is in error or "
                                 "version is not compatible!!!<BR> Please update you Windows first!<BR><BR>") +
                      ExceptionMessage(e) + QStringLiteral("<BR>") + ExceptionClassName(e) +
                      QStringLiteral("</p></font><BR>"));
    view_.SetVisible(Control::HTMWMP, true);
    view_.ShowPage(Page::TabProgress);
    return;
  }

  view_.ShowPage(Page::TabRegister);
  const QString folder = WithSlash(QFileInfo(exeFile_).absolutePath());
  state_.SetInstallerFolder(folder);

  if (QFileInfo::exists(folder + QStringLiteral("idxmodules.xml"))) {
    state_.InstallFromMedia(folder);
  } else {
    const QString channel = settings_.Positional.isEmpty() ? QStringLiteral("release") : settings_.Positional.first();
    if (!settings_.Positional.isEmpty())
      view_.SetText(Control::LbVersion, context_.ExeVersion + QStringLiteral(" - ") + channel);
    state_.FetchFromServer(channel, ChannelFolder(settings_.DownloadServer, channel, "install"));
  }

  context_.TargetDir.clear();
  if (const auto saved = ReadRegistryString(RegistryRoot::CurrentUser, QLatin1String(kRegistryKey),
                                            QStringLiteral("Path")))
    context_.TargetDir = WithSlash(*saved);
  if (context_.TargetDir.isEmpty())
    context_.TargetDir = GetSpecialFolder(SpecialFolder::ProgramFiles) + QStringLiteral("solvane/");

  if (state_.OnLine())
    CreateDownloadWorkers();
  else
    CreateExtractAllWorker();
  context_.SetTotalProgress(0);

  view_.SetDrives(hosts_->Drives(), settings_.Drive);

  CheckMaintenance();
  if (view_.ActivePage() == Page::TabMaintenance) return;
  if (QFileInfo::exists(context_.TargetDir + QStringLiteral("install.xml"))) {
    // Another installer that works on the same target owns its state file.
    if (!targetLock_.TryLock(context_.TargetDir)) {
      Log(QStringLiteral("Not resumed: ") + context_.TargetDir +
              QStringLiteral(" is in use by another installation."),
          LogColor::Red);
      return;
    }
    InstallState state(hosts_->State());
    state.ResumeInstallation();
  }
}

void TFormMain::CheckMaintenance() {
  const QString address = settings_.DownloadServer + QStringLiteral("/maintenance.xml");
  // The fetch may take up to the connection's time-out when the server
  // accepts and does not answer; the status says what is being waited for.
  view_.SetText(Control::LBStatus, ReplacePatterns(Phrase(QStringLiteral("INSTALL_CONTACTING")),
                                                   {QStringLiteral("%ADDRESS%")}, {settings_.DownloadServer}, true));
  view_.ProcessEvents();
  QString text;
  try {
    text = fetcher_->HttpGetText(address);
  } catch (const std::exception& e) {
    if (!state_.OnLine()) {
      // Installation media need no server: without one the check has
      // nothing to say, and the installation goes on from the media.
      Log(QStringLiteral("Cannot read ") + address + QStringLiteral(": ") + ExceptionMessage(e) +
              QStringLiteral("; installing from the media in ") + state_.Path() + u'.',
          LogColor::Black);
      return;
    }
    // No answer, or an error for an answer: not a closed server, but a
    // wrong address or a connection problem, named on the page.
    serverAddress_ = address;
    // The fetch's messages name the address ("ADDRESS: ...", "HTTP status 404
    // for ADDRESS"), which the text around them names already.
    serverError_ = ExceptionMessage(e);
    if (serverError_.startsWith(address + QStringLiteral(": "))) serverError_.remove(0, address.size() + 2);
    serverError_.replace(QStringLiteral(" for ") + address, QString());
    Log(QStringLiteral("Cannot read ") + address + QStringLiteral(": ") + serverError_, LogColor::Red);
    view_.SetText(Control::HTMLMaintenance, MaintenanceText());
    // An error, not a closed server: no maintenance picture.
    view_.SetVisible(Control::ImgMaintenance, false);
    view_.ShowPage(Page::TabMaintenance);
    return;
  }
  const qsizetype open = text.indexOf(QStringLiteral("<status>"));
  if (open < 0) return;
  const qsizetype start = open + 8;
  const qsizetype close = text.indexOf(QStringLiteral("</status>"), start);
  if (close < 0) return;
  if (text.mid(start, close - start) != u"blocked") return;
  // The publisher may say why; the window's page keeps its notice alone.
  const qsizetype reasonOpen = text.indexOf(QStringLiteral("<reason>"), 0);
  const qsizetype reasonClose = text.indexOf(QStringLiteral("</reason>"), reasonOpen);
  if (reasonOpen >= 0 && reasonClose > reasonOpen)
    maintenanceReason_ = DecodeHtmlReferences(text.mid(reasonOpen + 8, reasonClose - reasonOpen - 8)).trimmed();
  view_.ShowPage(Page::TabMaintenance);
}

namespace {

// What went wrong with `address`; through a proxy, the proxy is named, since
// it may be the proxy that gave no answer.
QString ConnectionError(const TFormMain& form, const char* directKey, const char* proxyKey, const QString& address,
                        const QString& error, bool html) {
  const auto text = [html](const QString& t) { return html ? t.toHtmlEscaped() : t; };
  const QString proxy = ProxyFor(address);
  if (!proxy.isEmpty())
    return ReplacePatterns(form.Phrase(QLatin1String(proxyKey)),
                           {QStringLiteral("%PROXY%"), QStringLiteral("%ADDRESS%"), QStringLiteral("%ERROR%")},
                           {text(proxy), text(address), text(error)}, true);
  return ReplacePatterns(form.Phrase(QLatin1String(directKey)), {QStringLiteral("%ADDRESS%"), QStringLiteral("%ERROR%")},
                         {text(address), text(error)}, true);
}

} // namespace

QString TFormMain::ServerError() const {
  if (serverError_.isEmpty()) return {};
  return ConnectionError(*this, "INSTALL_SERVERERROR", "INSTALL_PROXYERROR", serverAddress_, serverError_, false);
}

QString TFormMain::MaintenanceText() const {
  if (serverError_.isEmpty()) return Phrase(QStringLiteral("INSTALL_MAINTENANCE"));
  return QStringLiteral("<FONT color=\"#FF0000\">") +
         ConnectionError(*this, "INSTALL_SERVERERROR", "INSTALL_PROXYERROR", serverAddress_, serverError_, true) +
         QStringLiteral("</FONT>");
}

void TFormMain::SaveInstallPath() {
  WriteRegistryString(RegistryRoot::CurrentUser, QLatin1String(kRegistryKey), QStringLiteral("Path"),
                      context_.TargetDir);
}

void TFormMain::FormActivate() {
  // Activation follows every message box; once the user has chosen a
  // language in the box, that choice stays.
  if (!state_.LanguagePicked()) ChooseStartLanguage();
  // A resumed installation starts at the first activation only; later
  // activations (after a message box, say) must not start it again.
  if (state_.TakeResumedStart()) StartInstallation();
}

void TFormMain::ChooseStartLanguage() {
  QString language = state_.UserLng().isEmpty() ? GetSystemLanguageCode() : state_.UserLng();
  if (language == u"PT") {
    view_.SelectLanguageItem(1);
  } else {
    language = QStringLiteral("EN");
    view_.SelectLanguageItem(0);
  }
  ApplyLanguage(language);
}

void TFormMain::ApplyLanguage(const QString& code) {
  SetLanguage(code);
  view_.SetVisible(Control::ImgLiora, true);
  view_.SetText(Control::LbVirtual, Phrase(QStringLiteral("INSTALL_LBVIRTUAL")));
  view_.SetText(Control::LbLanguage, Phrase(QStringLiteral("INSTALL_LANGUAGE")));
  view_.SetText(Control::LbDrive, Phrase(QStringLiteral("INSTALL_LBDRIVE")));
  view_.SetText(Control::BtnCancel, Phrase(QStringLiteral("INSTALL_BTNCANCEL")));
  view_.SetText(Control::BtnRegister, Phrase(QStringLiteral("INSTALL_BTNINSTALL")));
  view_.SetProgressCaption(Phrase(QStringLiteral("INSTALL_STARTING")));
  view_.SetText(Control::HTMLMaintenance, MaintenanceText());
  view_.SetText(Control::BtnCloseMaintenance, Phrase(QStringLiteral("INSTALL_BTNCLOSEMAINTENANCE")));
}

void TFormMain::CBLanguageChange(int index) {
  state_.PickLanguage();
  ApplyLanguage(index == 1 ? QStringLiteral("PT") : index == 2 ? QStringLiteral("ES") : QStringLiteral("EN"));
}

// ------------------------------------------------------------ setup page

QString TFormMain::ReadInstallerVersion() {
  QString text;
  if (state_.OnLine()) {
    Log(QStringLiteral("Checking lastest version of Installer on Internet..."), LogColor::Blue);
    text = loadingFetcher_->HttpGetText(state_.BaseURL() + QStringLiteral("/installversion.xml"));
  } else {
    Log(QStringLiteral("Checking LOCAL version of Installer..."), LogColor::Blue);
    text = ReadTextFile(state_.BaseURL() + QStringLiteral("installversion.xml"));
  }
  return text.trimmed();
}

void TFormMain::BtnRegisterClick() {
  std::optional<QString> newest;
  const bool ready = InTurn([this] { return ShowLoading(Phrase(QStringLiteral("INSTALL_INSTALLVERSION"))); },
                            [&] { return (newest = CheckInstallerVersion()).has_value(); },
                            [&] { return IsNewestInstaller(*newest); }, [this] { return ConnectionWorks(); },
                            [this] { return PrepareTargetFolder(); }, [this] { return StartTargetLog(); });
  if (!ready) return;
  if (InTurn([this] { return LoadModuleList(); }))
    StartInstallation();
  else
    view_.ShowPage(Page::TabRegister);
  view_.ProcessEvents();
}

bool TFormMain::ShowLoading(const QString& status) {
  view_.ShowPage(Page::TabLoading);
  view_.ProcessEvents();
  view_.SetText(Control::LBStatus, status);
  view_.ProcessEvents();
  return true;
}

bool TFormMain::IsNewestInstaller(const QString& newest) {
  if (!IsNewerVersion(context_.ExeVersion, newest)) return true;
  view_.SetText(Control::HTMLVersion, Phrase(QStringLiteral("INSTALL_OLDVERSION")));
  view_.SetText(Control::LbLink, settings_.InstallerUrl);
  view_.ShowPage(Page::TabVersion);
  ReleaseDownloadWorkers();
  return false;
}

bool TFormMain::ConnectionWorks() {
  const QString probe = settings_.EffectiveProbeUrl();
  if (!state_.OnLine() || RunOffWindowThread<bool>([&probe] { return InternetCheckConnection(probe); })) return true;
  view_.ShowPage(Page::TabRegister);
  view_.ShowMessageBox(Phrase(QStringLiteral("INSTALL_NOINTERNET")));
  return false;
}

bool TFormMain::StartTargetLog() {
  log_.StartLog();
  finish_->ShrinkMemory();
  LogSystemReport();
  return true;
}

std::optional<QString> TFormMain::CheckInstallerVersion() {
  try {
    return ReadInstallerVersion();
  } catch (const std::exception& e) {
    // Before the log exists: the line waits in the buffer, the message box
    // (standard error, unattended) names the address and what went wrong.
    const QString address =
        state_.BaseURL() + (state_.OnLine() ? QStringLiteral("/installversion.xml") : QStringLiteral("installversion.xml"));
    const QString error = ExceptionMessage(e);
    Log(QStringLiteral("Cannot check the installer version at ") + address + QStringLiteral(": ") + error, LogColor::Red);
    view_.ShowPage(Page::TabRegister);
    view_.ShowMessageBox(
        ConnectionError(*this, "INSTALL_ERRORVERSION", "INSTALL_ERRORVERSIONPROXY", address, error, false));
    return std::nullopt;
  }
}

bool TFormMain::RefuseTarget(const char* phraseKey, const QString& folder, const QString& logLine) {
  Log(logLine, LogColor::Red);
  view_.ShowPage(Page::TabRegister);
  view_.ShowMessageBox(ReplacePatterns(Phrase(QLatin1String(phraseKey)), {QStringLiteral("%FOLDER%")}, {folder}, true));
  return false;
}

bool TFormMain::PrepareTargetFolder() {
  const QString drive = view_.SelectedDrive();
  context_.TargetDir = TargetFolderOn(drive);
  const QString target = context_.TargetDir;

  const bool existed = QFileInfo(target).isDir();
  if (!existed && !QDir().mkpath(target))
    return RefuseTarget("INSTALL_ERRORCREATEFOLDER", target, QStringLiteral("Cannot create ") + target);
  // Held until the process ends: a second installer on this target stops here.
  if (!targetLock_.TryLock(target))
    return RefuseTarget("INSTALL_FOLDERINUSE", target,
                        target + QStringLiteral(" is in use by another installation."));

  const QString database = target + QStringLiteral("database");
  if (!QFileInfo(database).isDir()) {
    if (QDir().mkpath(database))
      log_.Note(QStringLiteral("New directory \"database\" created"), LogColor::Blue);
    else
      log_.Note(QStringLiteral("Cannot create ") + database, LogColor::Red);
  }
  // A folder that exists but takes no file (read-only, full, not ours)
  // would otherwise fail later, one part at a time.
  QTemporaryFile probe(database + QStringLiteral("/.write-probe-XXXXXX"));
  if (!QFileInfo(database).isDir() || !probe.open())
    return RefuseTarget("INSTALL_ERRORWRITEFOLDER", target, QStringLiteral("Cannot write into ") + target);
  probe.close();

  state_.TargetConfirmed(existed);
  SaveInstallPath();
  return true;
}

void TFormMain::LogSystemReport() {
  try {
    Log(GetSystemReport(hosts_->SystemReport()), LogColor::Black);
  } catch (const std::exception& e) {
    Log(ErrorLogLine(QStringLiteral("Error getting HARDWARE list."), e), LogColor::Red);
  }
}

bool TFormMain::LoadModuleList() {
  WarnIfUnverified();
  state_.ForgetIdxModules();
  ModuleCatalog catalog(hosts_->Catalog(), *loadingFetcher_, hosts_->CatalogSettingsNow());
  TModules modules;
  const bool loaded = catalog.LoadModuleList(modules) && catalog.OffersModule(modules);
  state_.CatalogueRead(loaded ? std::move(modules) : TModules{}, catalog.AnimationSHA256(), catalog.AnimationUnpacked());
  if (loaded && state_.OnLine() && catalog.Accepted()) KeepAcceptedCatalogue(*catalog.Accepted());
  return loaded;
}

void TFormMain::KeepAcceptedCatalogue(const AcceptedCatalogue& accepted) {
  try {
    KeepSeenChannel(state_.Channel(), settings_.PublicKey, accepted);
  } catch (const std::exception& e) {
    // The installation goes on; only a later replay would go unnoticed.
    Log(ErrorLogLine(QStringLiteral("Cannot keep the module list's sequence in the registry."), e), LogColor::Red);
  }
}

void TFormMain::WarnIfUnverified() {
  if (!settings_.PublicKey.isEmpty() || !state_.TakeUnverifiedWarning()) return;
  Log(QStringLiteral("The download channel is not verified: no publisher key is set (Security/PublicKey), so "
                     "downloaded files are installed unchecked."),
      LogColor::Red);
}

// ---------------------------------------------------------------- removal

namespace {

// The removal's steps on the progress bar, each in the user's language. Its
// log lines are the log's (English, like every log line); what could not be
// removed is told at the end.
class RemovalView final : public RemovalHost {
public:
  RemovalView(View& view, TFormMain& form) : view_(view), form_(form) {}
  void Log(const QString& Msg, LogColor color) override {
    form_.Log(Msg, color);
    view_.ProcessEvents();
  }
  void Step(int done, int total, const QString& caption) override {
    const QString phrase = form_.Phrase(QStringLiteral("INSTALL_REMOVESTEP_") + caption.toUpper());
    view_.SetProgressMaximum(total);
    view_.SetProgressPosition(done);
    view_.SetProgressCaption(form_.Phrase(QStringLiteral("INSTALL_REMOVING")) + QStringLiteral(": ") +
                             (phrase.isEmpty() ? caption : phrase));
    view_.ProcessEvents();
  }

private:
  View& view_;
  TFormMain& form_;
};

QString HtmlList(const QStringList& items) {
  QString list;
  for (const QString& item : items) list += QStringLiteral(" - ") + item.toHtmlEscaped() + QStringLiteral("<br>");
  return list;
}

} // namespace

// Why the folder is still there: the files in it that the installer did not
// put down.
QString TFormMain::KeptNote(qsizetype kept) const {
  if (kept == 0) return {};
  return QStringLiteral("<br>") +
         ReplacePatterns(Phrase(kept == 1 ? QStringLiteral("INSTALL_REMOVEKEPTONE") : QStringLiteral("INSTALL_REMOVEKEPT")),
                         {QStringLiteral("%FOLDER%"), QStringLiteral("%COUNT%")},
                         {context_.TargetDir.toHtmlEscaped(), QString::number(kept)}, true);
}

void TFormMain::StartRemoval() {
  const QString code = settings_.Language.isEmpty() ? GetSystemLanguageCode() : settings_.Language.toUpper();
  ApplyLanguage(code == u"PT" || code == u"ES" ? code : QStringLiteral("EN"));
  // The drive given names the installation; else the one the registry knows.
  context_.TargetDir.clear();
  if (!settings_.Drive.isEmpty()) {
    context_.TargetDir = TargetFolderOn(settings_.Drive);
  } else if (const auto saved = ReadRegistryString(RegistryRoot::CurrentUser, QLatin1String(kRegistryKey),
                                                   QStringLiteral("Path"))) {
    if (!saved->isEmpty()) context_.TargetDir = WithSlash(*saved);
  }
  const QString target = context_.TargetDir.isEmpty() ? QStringLiteral("-") : context_.TargetDir;
  // Refused before the question, with nothing touched (not even a log there):
  // a folder an installation works on, or one that holds no installation of
  // this installer.
  const bool inUse = QFileInfo(context_.TargetDir).isDir() && !targetLock_.TryLock(context_.TargetDir);
  if (inUse || !HoldsInstallationOrNothing(context_.TargetDir)) {
    view_.ShowMessageBox(ReplacePatterns(
        Phrase(inUse ? QStringLiteral("INSTALL_REMOVEINUSE") : QStringLiteral("INSTALL_REMOVENOTINSTALLED")),
        {QStringLiteral("%FOLDER%")}, {target.toHtmlEscaped()}, true));
    // The closing lines must not reach a log in that folder either.
    log_.KeepOutOfFiles();
    view_.Close();
    return;
  }
  const QString data = Phrase(settings_.Purge ? QStringLiteral("INSTALL_REMOVEPURGES") : QStringLiteral("INSTALL_REMOVEKEEPS"));
  if (!view_.Confirm(ReplacePatterns(Phrase(QStringLiteral("INSTALL_REMOVECONFIRM")),
                                     {QStringLiteral("%FOLDER%"), QStringLiteral("%DATA%")},
                                     {target.toHtmlEscaped(), data}, true))) {
    state_.Cancel();
    view_.Close();
    return;
  }
  view_.ShowPage(Page::TabProgress);
  view_.ProcessEvents();

  QStringList processes;
  GetRunningProcesses(&processes);
  RemovalView host(view_, *this);
  RemovalOptions options;
  options.Trash = !settings_.NoTrash;
  options.Purge = settings_.Purge;
  const RemovalResult result = ProductRemoval(host, firewall_, options).Run(context_.TargetDir, processes);
  if (!result.running.isEmpty()) {
    view_.ShowHtml(BuildReportPage(Phrase(QStringLiteral("INSTALL_REMOVERUNNING")), HtmlList(result.running)));
    view_.ShowPage(Page::TabReport);
    return;
  }
  if (result.Removed()) {
    state_.MarkFinished();
    view_.SetProgressPosition(view_.ProgressMaximum());
    view_.ShowMessageBox(Phrase(QStringLiteral("INSTALL_REMOVED")) + KeptNote(result.kept.size()));
  } else {
    view_.ShowMessageBox(Phrase(QStringLiteral("INSTALL_REMOVEFAILED")) + QStringLiteral("<br>") +
                         HtmlList(result.left));
  }
  view_.Close();
}

// ---------------------------------------------------------------- cancel and close

void TFormMain::BtnNoClick() {
  state_.Cancel();
  Log(QStringLiteral("Instalation aborted by user."), LogColor::Red);
  view_.StopAnimation();
  ReleaseDownloadWorkers();
  view_.Close();
}

void TFormMain::AdvGlassButton2Click() {
  state_.Cancel();
  Log(QStringLiteral("Instalation aborted by user."), LogColor::Red);
  view_.StopAnimation();
  view_.Close();
}

void TFormMain::BtnCheckCancelClick() {
  Log(QStringLiteral("Instalation canceled in CheckInstalation."), LogColor::Red);
  view_.Close();
}

void TFormMain::BtnCloseVersionClick() { view_.Close(); }

void TFormMain::LbLinkClick() {
  view_.OpenUrl(settings_.InstallerUrl);
  view_.Close();
}

void TFormMain::StopDownloadWorkers() {
  if (largeFilesWorker_) largeFilesWorker_->Stop();
  if (smallFilesWorker_) smallFilesWorker_->Stop();
}

void TFormMain::FormClose() {
  // Closing the window while a pass runs stops it like the cancel button.
  if (!state_.Close(view_.ActivePage() == Page::TabProgress)) return;
  StopDownloadWorkers();
  for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()}) {
    while (worker && worker->isRunning()) {
      worker->wait(std::chrono::milliseconds(100));
      view_.ProcessEvents();
    }
  }
  // The archive library is linked into the installer, so no file named
  // "7z.dll" was written beside it and there is nothing to delete; the line
  // stays so logs read the same on every system.
  Log(QStringLiteral("Deleting 7z.dll"), LogColor::Olive);
  Log(QStringLiteral("Closing instalation."), LogColor::Olive);
}

// ---------------------------------------------------------------- workers

void TFormMain::CreateDownloadWorkers() {
  ClearDownloadQueues();
  smallFilesWorker_ = std::make_unique<TDown>(hosts_->Down(), context_.SmallFiles);
  largeFilesWorker_ = std::make_unique<TDown>(hosts_->Down(), context_.LargeFiles);
  // Small files go out several at a time: each costs round trips, not bandwidth.
  smallFilesWorker_->FilesInFlight = TDown::kMaxFilesInFlight;
  for (TDown* worker : {smallFilesWorker_.get(), largeFilesWorker_.get()}) {
    worker->ArchiveCheck = SevenZipArchiveIntact;
    worker->StreamFrom = settings_.StreamFrom;
    connect(worker, &TDown::finished, this, [this] { Guard([this] { DownloadFinished(); }); },
            Qt::QueuedConnection);
  }
}

void TFormMain::CreateExtractAllWorker() {
  {
    HostWriteLock locker(context_.Lock);
    context_.Offline.clear();
  }
  extractAllWorker_ = std::make_unique<TExtractAll>(hosts_->Extraction(), *extractions_, context_.Lock,
                                                    context_.Offline);
  extractAllWorker_->Path = state_.Path();
  connect(extractAllWorker_.get(), &TExtractAll::finished, this, [this] { Guard([this] { ExtractAllFinished(); }); },
          Qt::QueuedConnection);
}

void TFormMain::ReleaseDownloadWorkers() {
  StopDownloadWorkers();
  largeFilesWorker_.reset();
  smallFilesWorker_.reset();
  ClearDownloadQueues();
}

void TFormMain::ClearDownloadQueues() {
  HostWriteLock locker(context_.Lock);
  context_.SmallFiles.clear();
  context_.LargeFiles.clear();
}

// ---------------------------------------------------------------- the driver

void TFormMain::StartInstallation() {
  if (!CheckRunningPrograms(hosts_->Report())) {
    view_.ShowPage(Page::TabReport);
    return;
  }
  BeginPass();
  // Before the plan looks at the disk, an archive a kill caught in its move
  // into place is finished.
  InTurn([this] { return ShowPageNow(Page::TabLoading); }, [this] { return RecoverStagedArchives(); },
         [this] { return AimWorkers(); },
         [this] { return PlanPass(); }, [this] { return SpaceSuffices() || BackToSetup(); },
         [this] { return ShowPassProgress(); }, [this] { return WritePassRecords(); },
         [this] { return StartWorkers(); });
}

void TFormMain::BeginPass() {
  state_.BeginPass();
  context_.ResetFailures();
  context_.ForgetPassBytes();
  HostWriteLock locker(context_.Lock);
  downloadRate_.Reset();
  reconnectBudget_.Reset(settings_.ReconnectWait < 0 ? -1 : settings_.ReconnectWait * qint64(1000));
}

bool TFormMain::AimWorkers() {
  WarnIfUnverified();
  // With a publisher key every fetched file must match its signed digest.
  const bool verified = !settings_.PublicKey.isEmpty();
  if (state_.OnLine()) {
    for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()}) {
      worker->URLInstall = state_.BaseURL();
      worker->MirrorURLs = MirrorAddresses(state_.BaseURL());
      worker->Health = mirrorHealth_;
      worker->TargetDir = context_.TargetDir;
      worker->RequireDigest = verified;
    }
  } else {
    extractAllWorker_->TargetDir = context_.TargetDir;
    extractAllWorker_->RequireDigest = verified;
  }
  return true;
}

bool TFormMain::PlanPass() {
  // A resumed pass has its lists from the state file.
  if (state_.lContinueInstalling()) return true;
  // A catalogue that offers nothing (a resumed run has none) never replaces
  // a state file with an empty plan.
  if (!OffersInstallableModule(state_.IdxModules())) return BackToSetup();
  // A cancelled or closed plan (the window answers while the file lists are
  // fetched) leaves no state file and starts nothing.
  if (!InTurn([this] { return BuildPlan(); })) return false;
  Log(QStringLiteral("File List downloaded with success."), LogColor::Blue);
  return true;
}

bool TFormMain::BackToSetup() {
  view_.ShowPage(Page::TabRegister);
  return false;
}

bool TFormMain::ShowPageNow(Page page) {
  view_.ShowPage(page);
  view_.ProcessEvents();
  return true;
}

bool TFormMain::ShowPassProgress() {
  animationUncounted_ = false;
  for (const TFile& file : context_.LargeFiles.ToDo)
    if (file.FileName == QLatin1String(kAnimationArchiveName) && file.size <= 0) animationUncounted_ = true;
  ShowPageNow(Page::TabProgress);
  if (QFileInfo::exists(context_.TargetDir + QStringLiteral("brain.wmv"))) StartBrainAnimation();
  return true;
}

bool TFormMain::WritePassRecords() {
  const auto refuse = [this] {
    // Nothing is fetched: a removal would not know these files, and a run
    // without its state file cannot be resumed. Another drive can be chosen.
    view_.ShowPage(Page::TabRegister);
    view_.ShowMessageBox(ReplacePatterns(Phrase(QStringLiteral("INSTALL_ERRORWRITEFOLDER")),
                                         {QStringLiteral("%FOLDER%")}, {context_.TargetDir}, true));
    return false;
  };
  try {
    RecordInstallation();
  } catch (const std::exception& e) {
    Log(ExceptionMessage(e), LogColor::Red);
    return refuse();
  }
  try {
    SaveStatus();
  } catch (const std::exception&) {
    Log(QStringLiteral("Error on try save install.xml."), LogColor::Red);
    return refuse();
  }
  Log(QStringLiteral("File List downloaded with success."), LogColor::Blue);
  return true;
}

bool TFormMain::StartWorkers() {
  state_.PassRunning();
  shownPosition_ = 0;
  if (!state_.OnLine()) {
    extractAllWorker_->start();
    return true;
  }
  {
    HostReadLock locker(context_.Lock);
    for (const FileQueues* queues : {&context_.LargeFiles, &context_.SmallFiles})
      for (const TFile& file : queues->ToDo + queues->Completed) downloadNames_.insert(file.FileName);
  }
  largeFilesWorker_->start();
  smallFilesWorker_->start();
  return true;
}

void TFormMain::RecordInstallation() {
  QStringList downloads, icons;
  {
    HostReadLock locker(context_.Lock);
    for (const FileQueues* queues : {&context_.LargeFiles, &context_.SmallFiles})
      for (const TFile& file : queues->ToDo) downloads << file.FileName;
    // Offline only the animation archive is copied into the target.
    for (const TFile& file : context_.Offline.ToDo)
      if (file.FileName.compare(QLatin1String(kAnimationArchiveName), Qt::CaseInsensitive) == 0) downloads << file.FileName;
  }
  // The icons reading the catalogue brought.
  const CatalogSettings catalog = hosts_->CatalogSettingsNow();
  for (const TModule& module : state_.IdxModules()) {
    const QString icon = IconPlace(catalog, module.name, module.group).Destination;
    if (icon.startsWith(context_.TargetDir) && QFileInfo(icon).isFile()) icons << icon.mid(context_.TargetDir.size());
  }
  context_.Record.AddDownloads(context_.TargetDir, downloads);
  context_.Record.AddItems(context_.TargetDir, icons);
}

bool TFormMain::BuildPlan() {
  if (state_.lReinstall() && state_.OnLine()) {
    state_.FetchFromUpdateFolder(ServerChannelAddress("update"));
    for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()})
      if (worker) {
        worker->URLInstall = state_.BaseURL();
        worker->MirrorURLs = MirrorAddresses(state_.BaseURL());
      }
  }
  DownloadPlan plan(hosts_->Catalog(), *loadingFetcher_, hosts_->Plan(), hosts_->CatalogSettingsNow());
  if (state_.lReinstall())
    plan.BuildFileList(state_.IdxModules());
  else
    plan.BuildArchiveList(state_.IdxModules());
  return true;
}

SpaceEstimate TFormMain::PassSpace() {
  SpaceInput input;
  input.modules = state_.IdxModules();
  input.animationUnpacked = state_.AnimationUnpacked();
  input.targetDir = context_.TargetDir;
  {
    HostReadLock locker(context_.Lock);
    for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()})
      if (worker) input.downloads += worker->ToDownload;
  }
  return EstimateSpace(input);
}

bool TFormMain::SpaceSuffices() {
  const SpaceEstimate estimate = PassSpace();
  const qint64 needed = estimate.Needed();
  const qint64 free = freeSpace_(context_.TargetDir);
  const QString figures = QStringLiteral("%1 bytes needed (downloads %2, joining %3, files %4 less %5 present), "
                                         "%6 bytes free")
                              .arg(needed)
                              .arg(estimate.downloads)
                              .arg(estimate.joinHeadroom)
                              .arg(estimate.installed)
                              .arg(estimate.present)
                              .arg(free);
  if (free < 0 || needed <= free) {
    Log(QStringLiteral("Disk space in ") + context_.TargetDir + QStringLiteral(": ") + figures + u'.',
        LogColor::Black);
    return true;
  }
  Log(QStringLiteral("Not enough disk space in ") + context_.TargetDir + QStringLiteral(": ") + figures +
          QStringLiteral("; nothing was fetched."),
      LogColor::Red);
  view_.ShowMessageBox(ReplacePatterns(Phrase(QStringLiteral("INSTALL_NOSPACE")),
                                       {QStringLiteral("%FOLDER%"), QStringLiteral("%NEEDED%"), QStringLiteral("%FREE%")},
                                       {context_.TargetDir, FormatByteSize(double(needed)), FormatByteSize(double(free))},
                                       true));
  return false;
}

void TFormMain::DownloadFinished() {
  if (!smallFilesWorker_ || !largeFilesWorker_) return;
  TFiles smallLeft, largeLeft;
  {
    HostReadLock locker(context_.Lock);
    smallLeft = smallFilesWorker_->ToDownload;
    largeLeft = largeFilesWorker_->ToDownload;
  }
  if (smallLeft.isEmpty() && !largeFilesWorker_->FetchesInParts()) {
    largeFilesWorker_->FetchInParts();
    Log(QStringLiteral("Small downloads finished!"), LogColor::Blue);
  }
  if (state_.GaveUpWaiting()) {
    // Both workers were stopped: what they still had to fetch is given up
    // for this pass, so the check reports it.
    if (!smallFilesWorker_->Stopped || !largeFilesWorker_->Stopped) return;
    smallFilesWorker_->wait();
    largeFilesWorker_->wait();
    HostWriteLock locker(context_.Lock);
    for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()}) {
      worker->Failed += worker->ToDownload;
      worker->ToDownload.clear();
    }
    largeLeft.clear();
    smallLeft.clear();
  }
  if (WriteFailed()) return;
  if (!largeLeft.isEmpty() || !smallLeft.isEmpty()) return;
  // Both workers can end close together; the finishing runs once per pass,
  // after both bodies are through (Stopped is their last step), so no worker
  // writes the state file after it is deleted.
  if (!smallFilesWorker_->Stopped || !largeFilesWorker_->Stopped) return;
  if (!state_.BeginFinishing()) return;
  context_.KeepPassBytes();
  // Every file the pass planned is in place (a repair plans the files it
  // leaves alone too): the downloads' bar is full.
  if (GaveUpDownloads().isEmpty()) view_.SetProgressPosition(view_.ProgressMaximum());
  // An archive counts as done once it is unpacked: the state file goes only
  // when nothing is left to unpack, so a run killed meanwhile resumes it.
  WaitForExtractions();
  const TFiles gaveUp = GaveUpDownloads();
  if (gaveUp.isEmpty()) {
    RemoveStateFile();
    RemoveLeftPartFiles();
  } else {
    // The next start resumes what is missing from its part files instead of
    // planning anew (a repair would fetch other files and leave them).
    KeepStateFile();
    Log(QStringLiteral("install.xml is kept: %1 files were not fetched; the next start resumes them.")
            .arg(gaveUp.size()),
        LogColor::Black);
  }
  FinishInstallation();
}

void TFormMain::RemoveLeftPartFiles() {
  // Part files, records and join files of every file this process planned
  // to fetch: a pass planned anew (a repair after "Continue") may fetch other
  // files than those an earlier pass left part files of.
  for (const QString& name : std::as_const(downloadNames_))
    TMHttpGetResume::RemovePartFiles(context_.TargetDir + name);
}

bool TFormMain::WriteFailed() {
  QString error;
  for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()})
    if (error.isEmpty()) error = worker->WriteFailure();
  if (error.isEmpty()) return false;
  // The drive takes no more: the pass stops at once, both workers end with
  // their entries and part files kept, and the state file records them for
  // the run after space was made.
  StopDownloadWorkers();
  if (!state_.BeginFinishing()) return true;
  context_.KeepPassBytes();
  smallFilesWorker_->wait();
  largeFilesWorker_->wait();
  WaitForExtractions();
  KeepStateFile();
  view_.StopAnimation();

  const qint64 needed = PassSpace().Needed();
  const qint64 free = freeSpace_(context_.TargetDir);
  const QString drive = QStorageInfo(context_.TargetDir).rootPath();
  Log(QStringLiteral("Writing to the drive %1 failed: %2. %3 bytes needed, %4 bytes free; the installation stopped "
                     "and resumes at the next start.")
          .arg(drive, error)
          .arg(needed)
          .arg(free),
      LogColor::Red);
  view_.ShowPage(Page::TabRegister);
  view_.ShowMessageBox(ReplacePatterns(
      Phrase(QStringLiteral("INSTALL_WRITEFAILED")),
      {QStringLiteral("%DRIVE%"), QStringLiteral("%ERROR%"), QStringLiteral("%NEEDED%"), QStringLiteral("%FREE%")},
      {drive, error, FormatByteSize(double(needed)), FormatByteSize(double(std::max<qint64>(0, free)))}, true));
  return true;
}

void TFormMain::StopWaitingToReconnect() {
  if (!largeFilesWorker_ || !smallFilesWorker_ || !state_.GiveUpWaiting()) return;
  Log(QStringLiteral("Stopped waiting for the server to answer again: %1 seconds of waiting to reconnect in total "
                     "(Network/ReconnectWait). The files not fetched are reported.")
          .arg(settings_.ReconnectWait),
      LogColor::Red);
  StopDownloadWorkers();
}

void TFormMain::KeepStateFile() {
  try {
    SaveStatus();
  } catch (const std::exception& e) {
    Log(ErrorLogLine(QStringLiteral("Error on try save install.xml."), e), LogColor::Red);
  }
  state_.StateFileSettled();
}

void TFormMain::RemoveStateFile() {
  state_.StateFileSettled();
  QFile::remove(context_.TargetDir + QStringLiteral("install.xml"));
}

void TFormMain::ExtractAllFinished() {
  if (!state_.BeginFinishing()) return;
  context_.KeepPassBytes();
  Log(QStringLiteral("Extract All finished!"), LogColor::Blue);
  RemoveStateFile();
  FinishInstallation();
}

void TFormMain::FinishInstallation() { finish_->FinishInstallation(); }

void TFormMain::BtnContinueClick() {
  Log(QStringLiteral("Instalation continuing to get files with problem!"), LogColor::Blue);
  // A resumed run never read the catalogue, and a plan built without it
  // would fetch nothing: read it first, or stay on the report page.
  if (state_.IdxModules().isEmpty() && !InTurn([this] { return LoadModuleList(); })) {
    view_.ShowPage(Page::TabReport);
    return;
  }
  view_.StartAnimation(context_.TargetDir + QStringLiteral("brain.wmv"));
  if (state_.OnLine()) {
    ReleaseDownloadWorkers();
    CreateDownloadWorkers();
  } else {
    extractAllWorker_.reset();
    CreateExtractAllWorker();
  }
  // After a pass that fetched files, the next one online is a repair: it
  // compares the file lists with the disk and fetches only what is still
  // missing or damaged, instead of every module archive again.
  state_.ContinueAfterReport();
  StartInstallation();
}

// ---------------------------------------------------------------- progress, state, extraction

void TFormMain::ShowProgress(qint64 position, const QString& caption) {
  view_.SetProgressCaption(caption);
  // While files arrive the bar only moves forward: a file fetched again, or a
  // status that comes without a position, never takes back what it showed.
  if (state_.Downloading()) position = shownPosition_ = std::max(shownPosition_, position);
  view_.SetProgressPosition(position);
}

void TFormMain::SetProgress(qint64 Position, const QString& Msg) {
  HostWriteLock locker(context_.Lock);
  progressToWindow_.Post({Position, Msg});
}

QHash<QString, QString> TFormMain::FileSources() const {
  QHash<QString, QString> sources;
  for (const TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()})
    if (worker) sources.insert(worker->Sources());
  return sources;
}

void TFormMain::SetDownProgress() {
  HostWriteLock locker(context_.Lock);
  qint64 current = 0;
  qsizetype done = 0, left = 0;
  int reconnectWait = -1;
  for (TDown* worker : {largeFilesWorker_.get(), smallFilesWorker_.get()}) {
    if (!worker) continue;
    current = SaturatingAdd(current, worker->inProgress);
    done += worker->Completed.size();
    left += worker->ToDownload.size();
    reconnectWait = std::max(reconnectWait, worker->ReconnectWait.load());
  }
  const qint64 position = SaturatingAdd(context_.TotalProgress(), current);
  // Averaged over a few seconds: the workers' own rates cover a few passes
  // of their transfer loop only, and read 0 between the bursts of a
  // rate-limited or slow server.
  downloadRate_.Add(waitClock_.elapsed(), position);
  const double rate = downloadRate_.KilobytesPerSecond();
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const QString caption = Phrase(QStringLiteral("INSTALL_DOWNLOADING")) + QStringLiteral(": ") +
                          QString::number(done + 1) + u' ' + Phrase(QStringLiteral("INSTALL_OF")) + u' ' +
                          QString::number(done + left) + QStringLiteral(" - ") +
                          (reconnectWait >= 0 ? Phrase(QStringLiteral("INSTALL_WAITRECONNECT"))
                                                    .replace(QLatin1String("%COUNT%"), QString::number(reconnectWait))
                                              : locale.toString(rate, 'f', 2) + QStringLiteral(" KB/s"));
  if (reconnectBudget_.Note(reconnectWait >= 0, waitClock_.elapsed(), position))
    PostToWindowThread(this, [this] { Guard([this] { StopWaitingToReconnect(); }); });
  progressToWindow_.Post({position, caption});
}

void TFormMain::SaveStatus() {
  InstallState state(hosts_->State());
  state.SaveStatus();
}

void TFormMain::Extract(const QString& FileName) {
  // The plan of a fresh installation cannot know the animation archive's
  // size; once it is here, the bar's total holds it too, so the bar is full
  // when the last file is, not before.
  if (QFileInfo(FileName).fileName() == QLatin1String(kAnimationArchiveName) && animationUncounted_.exchange(false)) {
    context_.SetTotal(context_.Total() + QFileInfo(FileName).size());
    PostToWindowThread(this, [this] { view_.SetProgressMaximum(context_.Total()); });
  }
  extractions_->Extract(FileName);
}

std::shared_ptr<ArrivingParts> TFormMain::UnpackWhileArriving(const TFile& entry, const QString& localFile) {
  auto parts = std::make_shared<ArrivingParts>(localFile, entry.size);
  extractions_->ExtractArriving(localFile, std::make_shared<ArrivingDownload>(parts));
  return parts;
}

bool TFormMain::RecoverStagedArchives() {
  try {
    for (const QString& line : StagingFolder::Recover(context_.TargetDir)) Log(line, LogColor::Black);
  } catch (const std::exception& e) {
    // What is left staged stays for the next run; the plan fetches what the
    // product's folders lack.
    Log(ExceptionMessage(e), LogColor::Red);
  }
  return true;
}

void TFormMain::WaitForExtractions() { extractions_->WaitForExtractions(); }

void TFormMain::StartBrainAnimation() { finish_->StartBrainAnimation(); }

void TFormMain::ReportStartFailure(const QString& program) {
  state_.ProductNotStarted();
  view_.ShowMessageBox(ReplacePatterns(Phrase(QStringLiteral("INSTALL_CANNOTSTART")),
                                       {QStringLiteral("%FILENAME%")}, {program}, true));
}

QStringList TFormMain::ArchivesInExtraction() const { return extractions_->RunningArchives(); }

bool TFormMain::FetchesFromUpdateFolder() const {
  return state_.OnLine() && state_.BaseURL() == ServerChannelAddress("update");
}

void TFormMain::ResumeFromUpdateFolder() { state_.ResumeRepair(ServerChannelAddress("update")); }

TFiles TFormMain::GaveUpDownloads() {
  HostReadLock locker(context_.Lock);
  return context_.LargeFiles.Failed + context_.SmallFiles.Failed;
}

} // namespace solvane
