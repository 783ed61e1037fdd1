/*
 * Carries calls from the subsystem interfaces to one TFormMain, its View and its InstallerContext.
 * ServicesOver supplies the log, phrase and progress calls, and the adapters derived from it add
 * what their own interface asks for. Impl builds the adapters together, and HostAdapters hands
 * them out as interface references that live as long as it does. The adapters store no results
 * themselves: losses, byte counters and queues go to the shared context, from which the finish and
 * state adapters read them. Form and view are held by reference and must outlive this object.
 */
#include "app/HostAdapters.h"

#include "app/ArchiveLimits.h"
#include "app/ChannelRecord.h"
#include "app/TFormMain.h"
#include "checks/InstallationCheck.h"
#include "extract/ExtractionSlots.h"
#include "extract/SevenZipReader.h"
#include "integration/FinishSequence.h"
#include "net/HttpConnection.h"
#include "net/Reachability.h"
#include "net/UtilNet.h"
#include "platform/Drives.h"
#include "state/InstallState.h"

#include "util/AppError.h"
#include "util/HostLock.h"

namespace solvane {

// Makes one probe with TimeoutSeconds at 15. The address is passed to Reachability only after an
// answer, so a failed probe leaves no mark of success behind.
bool InternetCheckConnection(const QString& url) {
  HttpOptions options;
  options.TimeoutSeconds = 15;
  HttpConnection connection(options);
  if (!connection.CheckConnection(url).Answered()) return false;
  // The downloads from this server check it no more.
  Reachability::Reached(url);
  return true;
}

namespace {

// What the archive `fileName` may unpack to, by the catalogue read: the same
// for its test after the download and for its extraction.
ExtractionLimits ArchiveLimitsOf(const TFormMain& form, const QString& fileName) {
  // The state is read anew on each call, so the module index, the animation's figure and the
  // language must be in place before an archive is tested or extracted. The installer's own paths,
  // made from the target folder and the JSON report's path, go into the limits as well.
  return LimitsForArchive(form.State().IdxModules(), form.State().AnimationUnpacked(), form.Language(), fileName,
                          InstallerOwnPaths(form.TargetDir(), form.AppSettings().ReportJson));
}

// The installer's services, the same for every host: the log, the phrases
// and the progress bar of TFormMain and its View. Each adapter below adds
// what its host has of its own; the comments on the interfaces say which
// thread calls what.
template <class Host>
struct ServicesOver : Host {
  // Host must declare these five calls as virtual, or "final" does not compile. Being final, they
  // behave alike in each adapter built on this one. Form and view are borrowed, not owned.
  ServicesOver(TFormMain& f, View& v) : form(f), view(v) {}
  void Log(const QString& Msg, LogColor color) final { form.Log(Msg, color); }
  QString Phrase(const QString& key) const final { return form.Phrase(key); }
  void SetProgress(qint64 Position, const QString& Msg) final { form.SetProgress(Position, Msg); }
  void SetProgressMaximum(qint64 Maximum) final { view.SetProgressMaximum(Maximum); }
  void ProcessEvents() final { view.ProcessEvents(); }
  TFormMain& form;
  View& view;
};

struct ExtractionAdapter final : ServicesOver<ExtractionHost> {
  using ServicesOver::ServicesOver;
  QString TargetDir() const override { return form.TargetDir(); }
  void SetProgressText(const QString& text) override {
    view.SetProgressCaption(text);
    // Lets the view handle events now, so that the new caption can show before the caller goes on
    // working.
    view.ProcessEvents();
  }
  void StartBrainAnimation() override { form.StartBrainAnimation(); }
  // The second argument is dropped and only the path is kept. AddFailedArchive cuts the target
  // folder off it; from then until ResetFailures the entry makes HasFailedFiles true and keeps the
  // archive in ArchivesNotUnpacked.
  void ArchiveFailed(const QString& archive, const QString&) override { form.Context().AddFailedArchive(archive); }
  void ItemsToWrite(const QStringList& items) override { form.Context().Record.AddItems(form.TargetDir(), items); }
  // The catalogue is read before any archive is handed over and not again
  // while one is unpacked.
  ExtractionLimits LimitsFor(const QString& fileName) const override {
    return ArchiveLimitsOf(form, fileName);
  }
};

struct ReportAdapter final : ServicesOver<ReportHost> {
  using ServicesOver::ServicesOver;
  void ShowHtml(const QString& Html) override { view.ShowHtml(Html); }
  void ShowReportedFiles(const QStringList& Lines) override { view.ShowReportedFiles(Lines); }
  // Sets Total and TotalProgress to 0 in one write-locked step. Transfer figures that are still
  // wanted must have been saved with KeepPassBytes before this.
  void ResetDownloadCounters() override { form.Context().ResetCounters(); }
  void StopAnimation() override { view.StopAnimation(); }
  void ShowReportPage() override {
    view.ShowPage(Page::TabReport);
    view.ProcessEvents();
  }
};

// Takes the report adapter besides form and view because CheckInstallation passes it on as the
// host of the check. It is held by reference, so that adapter must live as long as this one.
struct FinishAdapter final : ServicesOver<FinishHost> {
  FinishAdapter(TFormMain& f, View& v, ReportAdapter& r) : ServicesOver(f, v), report(r) {}
  bool OnLine() const override { return form.State().OnLine(); }
  QString TargetDir() const override { return form.TargetDir(); }
  QString Path() const override { return form.State().Path(); }
  QString InstallerProgram() const override { return form.ExeFile(); }
  QReadWriteLock& Lock() override { return form.Context().Lock; }
  void WaitForExtractions() override {
    // Set before the wait, because nothing below the next call runs until the wait has returned.
    view.SetProgressCaption(form.Phrase(QStringLiteral("INSTALL_WAITEXTRACTS")));
    form.WaitForExtractions();
  }
  // One entry in any of four lists is enough: given-up downloads, rejected file lists, failed
  // archives or refused entries. A pass whose downloads succeeded but which refused a single path
  // outside the target folder still returns true. The context's lists are copied one after the
  // other, each under the mutex for itself, so the answer is final only once nothing adds to them
  // any more.
  bool HasFailedFiles() const override {
    const InstallerContext& context = form.Context();
    return !form.GaveUpDownloads().isEmpty() || !context.RejectedLists().isEmpty() ||
           !context.FailedArchives().isEmpty() || !context.RefusedEntries().isEmpty();
  }
  bool CheckInstallation() override {
    InstallerContext& context = form.Context();
    InstallationCheckInput input;
    input.lReinstall = form.State().lReinstall();
    input.TargetDir = form.TargetDir();
    input.BaseURL = form.State().BaseURL();
    input.Sources = form.FileSources();
    // Both kinds of loss reach the check as one list, the rejected file lists first. The sum is a
    // new list; the context keeps its own.
    input.GaveUpDownloads = context.RejectedLists() + form.GaveUpDownloads();
    input.FailedExtractions = context.FailedArchives();
    input.RefusedEntries = context.RefusedEntries();
    {
      // Held only while the two Completed lists are copied. The check runs after the block because
      // it gets a host that can log: Log takes this lock for writing, and a QReadWriteLock does
      // not turn a read hold into a write hold within one thread.
      HostReadLock locker(context.Lock);
      input.LargeCompleted = context.LargeFiles.Completed;
      input.SmallCompleted = context.SmallFiles.Completed;
    }
    // The namespace is needed: a plain CheckInstallation would find this member function, which
    // takes no arguments, and hide the free one.
    return solvane::CheckInstallation(input, report);
  }
  void SetProgressCaption(const QString& Caption) override {
    view.SetProgressCaption(Caption);
    view.ProcessEvents();
  }
  // Reads the maximum back from the view, so the bar ends full whatever scale the last step had
  // set.
  void SetProgressToMaximum() override { view.SetProgressPosition(view.ProgressMaximum()); }
  void PlayAnimation(const QString& VideoFile) override { view.StartAnimation(VideoFile); }
  void StartFailed(const QString& Program) override { form.ReportStartFailure(Program); }
  void FirewallPortOpened(const QString& port) override { form.Context().Record.AddPort(form.TargetDir(), port); }
  void Close() override {
    // Comes before Close, so that whatever runs on closing already finds the state marked as
    // finished.
    form.State().MarkFinished();
    view.Close();
  }
  ReportAdapter& report;
};

struct CatalogAdapter final : ServicesOver<CatalogHost> {
  using ServicesOver::ServicesOver;
  void SetStatus(const QString& text) override { view.SetText(Control::LBStatus, text); }
  void ShowMessageBox(const QString& text) override { view.ShowMessageBox(text); }
  bool Aborted() const override { return form.State().Abort(); }
};

struct PlanAdapter final : PlanTarget {
  PlanAdapter(TFormMain& f, InstallerContext& c) : form(f), context(c) {}
  // The plan runs while no worker does, on the main thread.
  TFiles& SmallFilesToDownload() override { return context.SmallFiles.ToDo; }
  TFiles& LargeFilesToDownload() override { return context.LargeFiles.ToDo; }
  TFiles& ToExtract() override { return context.Offline.ToDo; }
  void SetTotal(qint64 Total) override { context.SetTotal(Total); }
  // A list the plan could not use is stored with the pass's losses and later makes HasFailedFiles
  // true. ResetFailures therefore has to come before the plan; after it, it would wipe what the
  // plan noted.
  void ListRejected(const TFile& List) override { context.AddRejectedList(List); }
  void EntryRefused(const TFile& Entry) override { context.AddRefusedEntry(Entry); }
  void FilesListed(const QStringList& InstalledPaths) override {
    try {
      context.Record.AddItems(context.TargetDir, InstalledPaths);
    } catch (const std::exception& e) {
      // Recording what the pass fetches fails the same way before anything is fetched.
      form.Log(ExceptionMessage(e), LogColor::Red);
    }
  }
  TFormMain& form;
  InstallerContext& context;
};

struct SystemReportAdapter final : SystemReportHost {
  explicit SystemReportAdapter(View& v) : view(v) {}
  QString MediaPlayerVersion() override { return view.MediaPlayerVersion(); }
  QString ConnectionKind() override { return GetConnectionKind(); }
  View& view;
};

struct DownAdapter final : ServicesOver<TDownHost> {
  using ServicesOver::ServicesOver;
  void SetDownProgress() override { form.SetDownProgress(); }
  void SaveStatus() override {
    try {
      form.SaveStatus();
    } catch (const std::exception& e) {
      // A state file that cannot be written must not end the worker; the
      // next file tries again.
      form.Log(QStringLiteral("Error on try save install.xml.<BR>") + QString::fromUtf8(e.what()), LogColor::Red);
    }
  }
  void Extract(const QString& FileName) override { form.Extract(FileName); }
  std::shared_ptr<ArrivingParts> ArrivalFor(const TFile& entry, const QString& localFile) override {
    return form.UnpackWhileArriving(entry, localFile);
  }
  QReadWriteLock& Lock() override { return form.Context().Lock; }
  void AddProgress(qint64 bytes) override { form.Context().AddProgress(bytes); }
  // Tests a downloaded archive and turns the outcome into text: an empty string means no fault,
  // anything else is the message of the exception that ended the test. The caller gets a result to
  // act on instead of a std::exception.
  QString ArchiveFault(const QString& fileName, const QString& localFile) override {
    try {
      SevenZipReader reader;
      // Set before Open and TestAll, so that no step of the test handles the archive without its
      // limits.
      reader.SetLimits(ArchiveLimitsOf(form, fileName));
      reader.Open(localFile);
      reader.TestAll();
      return {};
    } catch (const std::exception& e) {
      return ExceptionMessage(e);
    }
  }
};

struct StateAdapter final : ServicesOver<InstallStateHost> {
  using ServicesOver::ServicesOver;
  // The three queues are references into the context. Whoever walks or changes them while workers
  // run must hold Lock().
  FileQueues& SmallFiles() override { return form.Context().SmallFiles; }
  FileQueues& LargeFiles() override { return form.Context().LargeFiles; }
  FileQueues& Offline() override { return form.Context().Offline; }
  QString TargetDir() const override { return form.Context().TargetDir; }
  QReadWriteLock& Lock() override { return form.Context().Lock; }
  bool OnLine() const override { return form.State().OnLine(); }
  QString Language() const override { return form.Language(); }
  QSet<QString> ArchivesNotUnpacked() const override {
    // Running first, failed second: an archive that fails is recorded as
    // failed before its slot is emptied, so it is always in one of them.
    QSet<QString> names;
    // Running archives come as paths and are cut to names below the target folder. With
    // "D:/Solvane/" (11 characters), "D:/Solvane/x/voice.7z" becomes "x/voice.7z"; a path
    // elsewhere stays whole. AddFailedArchive has cut the failed names the same way, so an archive
    // met in both places is one entry of the set.
    const QString target = form.TargetDir();
    for (const QString& archive : form.ArchivesInExtraction())
      names.insert(archive.startsWith(target) ? archive.mid(target.size()) : archive);
    for (const TFile& failed : form.Context().FailedArchives()) names.insert(failed.FileName);
    return names;
  }
  bool FromUpdateFolder() const override { return form.FetchesFromUpdateFolder(); }
  void SetFromUpdateFolder() override { form.ResumeFromUpdateFolder(); }
  qint64 TotalProgress() const override { return form.Context().TotalProgress(); }
  qint64 Total() const override { return form.Context().Total(); }
  void SetTotalProgress(qint64 TotalProgress) override { form.Context().SetTotalProgress(TotalProgress); }
  void SetTotal(qint64 Total) override { form.Context().SetTotal(Total); }
  void SetUserLng(const QString& code) override { form.State().SetUserLng(code); }
  void SetContinueInstalling() override { form.State().ResumeLists(); }
  void ShowMessageBox(const QString& text) override { view.ShowMessageBox(text); }
};

} // namespace

struct HostAdapters::Impl {
  Impl(TFormMain& f, View& v)
      : extraction(f, v), report(f, v), finish(f, v, report), catalog(f, v), plan(f, f.Context()), systemReport(v),
        down(f, v), state(f, v) {}
  ExtractionAdapter extraction;
  // Must stay declared before finish: members are built in declaration order and destroyed in
  // reverse, so the reference that finish holds is valid for the whole of its life.
  ReportAdapter report;
  FinishAdapter finish;
  CatalogAdapter catalog;
  PlanAdapter plan;
  SystemReportAdapter systemReport;
  DownAdapter down;
  StateAdapter state;
  // Null until the HostAdapters constructor has set it. CatalogSettingsNow reads through it
  // without a check.
  TFormMain* form = nullptr;
};

HostAdapters::HostAdapters(TFormMain& form, View& view) : impl_(std::make_unique<Impl>(form, view)) {
  impl_->form = &form;
}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
HostAdapters::~HostAdapters() = default;

ExtractionHost& HostAdapters::Extraction() { return impl_->extraction; }
FinishHost& HostAdapters::Finish() { return impl_->finish; }
ReportHost& HostAdapters::Report() { return impl_->report; }
CatalogHost& HostAdapters::Catalog() { return impl_->catalog; }
PlanTarget& HostAdapters::Plan() { return impl_->plan; }
SystemReportHost& HostAdapters::SystemReport() { return impl_->systemReport; }
TDownHost& HostAdapters::Down() { return impl_->down; }
InstallStateHost& HostAdapters::State() { return impl_->state; }

// Takes a snapshot at the moment of the call; later changes of language or target folder need a
// new call. OnLine and PublicKey are filled in before Verified() is asked. Offline, or when
// Verified() is false, no channel record is read and Seen keeps its default.
CatalogSettings HostAdapters::CatalogSettingsNow() const {
  CatalogSettings settings;
  settings.BaseURL = impl_->form->State().BaseURL();
  settings.TargetDir = impl_->form->TargetDir();
  settings.Language = impl_->form->Language();
  settings.OnLine = impl_->form->State().OnLine();
  settings.PublicKey = impl_->form->AppSettings().PublicKey;
  settings.AnimationSHA256 = impl_->form->State().AnimationSHA256();
  // Installation media are judged by their signature alone: the record
  // belongs to the download server's channel.
  if (settings.OnLine && settings.Verified()) settings.Seen = ReadSeenChannel(impl_->form->State().Channel(), settings.PublicKey);
  return settings;
}

QStringList HostAdapters::Drives() const { return GetDrives(); }

} // namespace solvane
