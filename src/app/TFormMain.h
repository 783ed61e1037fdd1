#pragma once

#include "app/InstallLog.h"
#include "app/InstallerContext.h"
#include "app/ReconnectBudget.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "app/SpaceCheck.h"
#include "app/TransferRate.h"
#include "app/View.h"
#include "catalog/TModule.h"
#include "net/MirrorHealth.h"
#include "platform/FileLock.h"
#include "util/TFile.h"
#include "util/WindowThread.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace solvane {

struct AcceptedCatalogue;
class ArrivingParts;
class ExtractionSlots;
class FinishSequence;
class FirewallBackend;
class TDown;
class TExtractAll;
class Fetcher;
class HostAdapters;

// The target folder an installation on `drive` works in.
QString TargetFolderOn(const QString& drive);

// The installer: owns the installation (workers, the context with their
// lists, counters, losses and lock, log, module list) and drives it through
// the pages. It draws nothing itself: every effect on the screen goes through
// the View, every user action arrives through ViewEvents. The subsystem units get what they need from it through small
// host interfaces (HostAdapters). Lives on the main thread; Log, Phrase,
// SetProgress, SetDownProgress, SaveStatus and Extract may be called from any
// thread.
class TFormMain : public QObject, public ViewEvents {
  Q_OBJECT

public:
  // `exeFile` is the installer's own executable (its folder is the run's
  // Path(); its version note gives ExeVersion); the first of the settings' positional
  // arguments is the server channel. `firewall` is the backend the finishing
  // sequence and the removal open and close the product's port with.
  TFormMain(View& view, Settings settings, const QString& exeFile, FirewallBackend& firewall,
            QObject* parent = nullptr);
  ~TFormMain() override;

  // The start-up sequence; runs once, right after construction.
  void FormCreate();

  // ViewEvents
  void FormActivate() override;
  void BtnRegisterClick() override;
  void BtnNoClick() override;
  void AdvGlassButton2Click() override;
  void BtnContinueClick() override;
  void BtnCheckCancelClick() override;
  void BtnCloseVersionClick() override;
  void LbLinkClick() override;
  void CBLanguageChange(int index) override;
  void FormClose() override;

  void ApplyLanguage(const QString& code);
  void CheckMaintenance();
  void SaveInstallPath();

  // Removal instead of installation (--remove): asks, then removes on the
  // progress page. Ends finished when everything went, on the report page
  // when a product program runs (nothing is removed), else on the progress
  // page with a message naming what stayed.
  void StartRemoval();

  // The driver.
  void StartInstallation();
  void DownloadFinished();
  void ExtractAllFinished();

  // Any thread.
  QString Phrase(const QString& Id) const;
  void Log(const QString& Msg, LogColor color) { log_.Log(Msg, color); }
  void SetProgress(qint64 Position, const QString& Msg);
  void SetDownProgress();
  void SaveStatus();
  void Extract(const QString& FileName);
  // Starts unpacking `entry`'s archive, about to be fetched into `localFile`,
  // while it arrives; returns what its transfer reports to.
  std::shared_ptr<ArrivingParts> UnpackWhileArriving(const TFile& entry, const QString& localFile);

  // Main thread.
  void WaitForExtractions();
  void StartBrainAnimation();
  // Files the download workers gave up on in this pass (the other losses
  // of the pass are the context's).
  TFiles GaveUpDownloads();
  // Any thread: the archives (full paths) being unpacked now.
  QStringList ArchivesInExtraction() const;
  // Online, the workers fetch from the channel's update folder.
  bool FetchesFromUpdateFolder() const;
  // A resumed reinstallation: fetch from the update folder again and check
  // the finished files at the end.
  void ResumeFromUpdateFolder();

  // The run and its pass: where the files come from, the catalogue, how far
  // the pass got and how the run ends. Read by the front-ends, the run's
  // ending and the tests; changed by TFormMain's handlers.
  const RunState& State() const { return state_; }
  RunState& State() { return state_; }

  InstallerContext& Context() { return context_; }
  QString TargetDir() const { return context_.TargetDir; }
  QString Language() const;
  const Settings& AppSettings() const { return settings_; }
  QString ExeFile() const { return exeFile_; }
  InstallLog& InstallationLog() { return log_; }

  TDown* SmallFilesWorker() const { return smallFilesWorker_.get(); }
  TDown* LargeFilesWorker() const { return largeFilesWorker_.get(); }
  // The server each file of this pass came from, by FileName (online).
  QHash<QString, QString> FileSources() const;
  TExtractAll* ExtractAllWorker() const { return extractAllWorker_.get(); }

  // The finished installation's program `program` cannot be started:
  // remembered for the exit code and told to the user.
  void ReportStartFailure(const QString& program);
  // True when the download server could not be reached or answered an
  // error at start-up; ServerError says which, naming the address.
  bool ServerUnreachable() const { return !serverError_.isEmpty(); }
  // True once the target folder of this run is settled: confirmed on the
  // setup page or taken from a resumed installation's state.
  bool TargetChosen() const { return !targetLock_.Folder().isEmpty(); }
  QString ServerError() const;
  // The reason a closed server gives in its maintenance.xml, as plain text;
  // empty when it gives none.
  QString MaintenanceReason() const { return maintenanceReason_; }

  // Where the free space of the target's file system is read (tests give
  // their own figure).
  void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = std::move(probe); }

  // Runs a handler; an exception that escapes it is logged as unknown error,
  // the way the application-wide handler does.
  void Guard(const std::function<void()>& handler);

private:
  friend class HostAdapters;

  void SetLanguage(const QString& code);
  // The saved language, else the system's; Portuguese or English.
  void ChooseStartLanguage();
  void CreateDownloadWorkers();
  // Ends what a killed run left staged (see StagingFolder::Recover).
  bool RecoverStagedArchives();
  void CreateExtractAllWorker();
  // Stops and drops the download workers; their lists go with them.
  void ReleaseDownloadWorkers();
  // A worker that does not exist has empty lists, and a fresh one starts so.
  void ClearDownloadQueues();
  void StopDownloadWorkers();
  QString ServerChannelAddress(const char* folder) const;
  // `address` (on the download server) on each mirror, in the settings' order.
  QStringList MirrorAddresses(const QString& address) const;
  QString ReadInstallerVersion();
  // Creates and locks the target folder; false (with the message shown and
  // the setup page back) when it cannot be created, written or held.
  bool PrepareTargetFolder();
  bool RefuseTarget(const char* phraseKey, const QString& folder, const QString& logLine);
  // The installer version text, or empty with the message shown and the
  // setup page back when it cannot be read.
  std::optional<QString> CheckInstallerVersion();
  QString MaintenanceText() const;
  void LogSystemReport();
  bool LoadModuleList();
  // Records a signed catalogue accepted from the server for its channel.
  void KeepAcceptedCatalogue(const AcceptedCatalogue& accepted);
  // Logs once per run, in red, that nothing fetched is checked.
  void WarnIfUnverified();
  // Runs `steps` in turn while each says yes. The window's events run inside
  // a step (View::ProcessEvents, a fetch off the window's thread, a message
  // box), and any handler may run there, a cancel or FormClose among them:
  // this is the one place that looks at that, and no further step runs once
  // the run was closed or cancelled. True when every step ran and said yes.
  template <typename... Steps>
  bool InTurn(Steps&&... steps) {
    return ((steps() && !state_.Interrupted()) && ...);
  }
  // The steps of the setup page's "Install". Each says no when the run
  // stops there, with the page that says why shown.
  bool ShowLoading(const QString& status);
  bool IsNewestInstaller(const QString& newest);
  bool ConnectionWorks();
  bool StartTargetLog();
  // The steps of a pass, in StartInstallation's order.
  void BeginPass();
  bool AimWorkers();
  bool PlanPass();
  bool ShowPassProgress();
  bool WritePassRecords();
  bool StartWorkers();
  bool ShowPageNow(Page page);
  // The setup page again; always false, for the step that ends there.
  bool BackToSetup();
  bool BuildPlan();
  // Writes into the installation's record what the pass will fetch into the
  // target folder and the module icons there. Throws when it cannot.
  void RecordInstallation();
  QString KeptNote(qsizetype kept) const;
  // Whether the target's file system holds what the planned run writes; if
  // not, logs and shows both figures.
  bool SpaceSuffices();
  // What the pass still to fetch needs on the target's file system.
  SpaceEstimate PassSpace();
  void FinishInstallation();
  // The downloads waited as long as the settings allow for the server to come
  // back: the workers stop and the pass ends with what they had left failed.
  void StopWaitingToReconnect();
  // A worker could not write a local file: stops the pass, keeps the state
  // and part files, and names the drive with the space needed (the setup
  // page, exit 1 unattended). True once that happened.
  bool WriteFailed();
  // The pass ends with files left: the state file records them for the next
  // start and follows the extractions no more.
  void KeepStateFile();
  void RemoveStateFile();
  // Once every download of the pass arrived: the part files (and their
  // records and join files) of every file planned in this process go.
  void RemoveLeftPartFiles();
  // Runs on the main thread: applies a caption and position to the view.
  void ShowProgress(qint64 position, const QString& caption);

  struct ProgressUpdate {
    qint64 position = 0;
    QString caption;
  };

  View& view_;
  // Before every worker and unit: they read it until they are joined.
  RunState state_;
  // Progress set off the window's thread: at most one update waits for it.
  WindowThreadMailbox<ProgressUpdate> progressToWindow_{
      this, [this](const ProgressUpdate& update) { ShowProgress(update.position, update.caption); }};
  Settings settings_;
  QString exeFile_;
  InstallerContext context_;
  InstallLog log_{context_};
  FirewallBackend& firewall_;
  FreeSpaceProbe freeSpace_ = FreeBytes;

  mutable std::mutex languageMutex_;
  QString language_;

  std::unique_ptr<HostAdapters> hosts_;
  std::unique_ptr<Fetcher> fetcher_;
  // The same fetches run away from the window's thread, for the loading
  // page: the version, the catalogue, the icons and the file lists.
  std::unique_ptr<Fetcher> loadingFetcher_;
  std::unique_ptr<ExtractionSlots> extractions_;
  std::unique_ptr<FinishSequence> finish_;
  std::unique_ptr<TDown> smallFilesWorker_;
  std::unique_ptr<TDown> largeFilesWorker_;
  // How the mirrors fared, for both workers and the whole run.
  std::shared_ptr<MirrorHealth> mirrorHealth_ = std::make_shared<MirrorHealth>();
  std::unique_ptr<TExtractAll> extractAllWorker_;

  // FileNames of every download planned or restored in this process.
  QSet<QString> downloadNames_;
  // While the download workers run, the bar never moves back (window's thread).
  qint64 shownPosition_ = 0;
  // Waiting to reconnect, added up per pass; under the context's lock.
  ReconnectBudget reconnectBudget_;
  // The caption's download rate; changed under Lock.
  TransferRate downloadRate_;
  QElapsedTimer waitClock_;
  // The pass fetches the animation archive without its size in the plan's
  // total; the first worker to finish it adds it (under Lock).
  std::atomic<bool> animationUncounted_{false};
  // The download server's address and what went wrong with it, when the
  // maintenance check could not read its answer.
  QString serverAddress_;
  QString serverError_;
  QString maintenanceReason_;
  // Held from the setup page's confirmation (or the resumption) to the end
  // of the process, so a second installer cannot work on the same target.
  FolderLock targetLock_;
};

} // namespace solvane
