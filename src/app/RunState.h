#pragma once

#include "catalog/TModule.h"

#include <QString>

#include <atomic>

namespace solvane {

// What the installer knows of its run and of the pass in progress, apart from
// the window: where the files come from, what the catalogue said, how far the
// pass got and how the run ends. Every change has a name; the ones that may
// happen only once (a resumed start, a pass's finishing, a close) say whether
// this call was the one. TFormMain changes it on the window's thread; only
// Abort() is read from other threads too.
class RunState {
public:
  // ---- where the files come from, settled at start-up

  // Online from `baseUrl`, the install folder of `channel` on the download server.
  void FetchFromServer(const QString& channel, const QString& baseUrl);
  // From installation media: the catalogue and the archives in `folder`.
  void InstallFromMedia(const QString& folder);
  void SetInstallerFolder(const QString& folder) { installerFolder_ = folder; }

  bool OnLine() const { return onLine_; }
  // The installer's own folder, ending in "/" (the media's, offline).
  const QString& Path() const { return installerFolder_; }
  // The server channel; empty offline.
  const QString& Channel() const { return channel_; }
  // Where the pass fetches from (or reads, offline), ending in "/".
  const QString& BaseURL() const { return baseUrl_; }

  // ---- repair and resumption

  // A repair (a reinstallation): the pass plans the files the file lists name
  // and the disk lacks, and the installation check recomputes their digests;
  // else the pass fetches every module archive.
  bool lReinstall() const { return repair_; }
  // The target folder confirmed on the setup page existed before this run.
  void TargetConfirmed(bool existed) { repair_ = existed; }
  // A repair fetches from the channel's update folder at `address`.
  void FetchFromUpdateFolder(const QString& address) { baseUrl_ = address; }
  // A resumed state file says its pass fetched from the update folder.
  void ResumeRepair(const QString& updateAddress);

  // The state file's lists were restored: the next pass skips its plan.
  void ResumeLists() { resuming_ = true; }
  bool lContinueInstalling() const { return resuming_; }
  // The first activation starts a resumed installation: true that once.
  bool TakeResumedStart();
  // "Continue" on the report page: the next pass plans anew, and after a
  // pass that fetched files, online, it is a repair.
  void ContinueAfterReport();

  // The language a resumed state file names; empty: none.
  void SetUserLng(const QString& code) { savedLanguage_ = code; }
  const QString& UserLng() const { return savedLanguage_; }
  // The user chose a language in the box: later activations keep it.
  void PickLanguage() { languagePicked_ = true; }
  bool LanguagePicked() const { return languagePicked_; }
  // True the first time: the unverified channel is warned about once a run.
  bool TakeUnverifiedWarning();

  // ---- what the catalogue said

  // The catalogue's modules, empty until one was read (and when it failed).
  const TModules& IdxModules() const { return modules_; }
  // SHA-256 of the animation archive, from the signed catalogue.
  const QString& AnimationSHA256() const { return animationSHA256_; }
  // Bytes of brain.wmv, from the catalogue; -1 when it does not say.
  qint64 AnimationUnpacked() const { return animationUnpacked_; }
  // A new catalogue is being read: the modules of the last one are gone.
  void ForgetIdxModules() { modules_.clear(); }
  void CatalogueRead(TModules modules, const QString& animationSHA256, qint64 animationUnpacked);

  // ---- the pass

  // A pass begins: not cancelled, not finishing, not given up.
  void BeginPass();
  // The pass's workers start; online, the state file follows their lists
  // and the bar only moves forward.
  void PassRunning();
  // Files arrive from the download workers.
  bool Downloading() const { return downloading_; }
  // The state file exists and follows the running pass's lists.
  bool StateFileLive() const { return stateFileLive_; }
  // The state file was kept for the next start or removed: it follows no more.
  void StateFileSettled() { stateFileLive_ = false; }
  // The pass's finishing begins: true once a pass, never once the window
  // has closed. The downloads are over.
  bool BeginFinishing();
  // The downloads stop waiting for the server: true once a pass, not while
  // it finishes nor once the window has closed.
  bool GiveUpWaiting();
  bool GaveUpWaiting() const { return gaveUpWaiting_; }

  // ---- the run's end

  // A cancel button (or Ctrl-C, or "No" to the removal): the pass's loops
  // stop and the run ends cancelled.
  void Cancel();
  // Any thread: the running pass was cancelled, its loops stop.
  bool Abort() const { return aborted_; }
  bool Cancelled() const { return cancelled_; }
  // The window asks to close: true the first time. Closing while a pass
  // runs on the progress page (`progressShown`) cancels it.
  bool Close(bool progressShown);
  // A handler that let the window's events run goes no further: the run was
  // closed or cancelled meanwhile.
  bool Interrupted() const { return closed_ || aborted_; }
  // A pass ran to its end and asked for the product's start.
  void MarkFinished() { finished_ = true; }
  bool Finished() const { return finished_; }
  // The finished installation's program could not be started.
  void ProductNotStarted() { startFailed_ = true; }
  bool StartFailed() const { return startFailed_; }

private:
  bool onLine_ = true;
  QString installerFolder_;
  QString channel_;
  QString baseUrl_;
  bool repair_ = false;
  bool resuming_ = false;
  bool startedResumed_ = false;
  QString savedLanguage_;
  bool languagePicked_ = false;
  bool unverifiedWarned_ = false;

  TModules modules_;
  QString animationSHA256_;
  qint64 animationUnpacked_ = -1;

  bool passStarted_ = false;
  bool downloading_ = false;
  bool stateFileLive_ = false;
  bool finishing_ = false;
  bool gaveUpWaiting_ = false;

  std::atomic<bool> aborted_{false};
  bool cancelled_ = false;
  bool closed_ = false;
  bool finished_ = false;
  bool startFailed_ = false;
};

} // namespace solvane
