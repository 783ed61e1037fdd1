/*
 * Each change sets the flags that belong together, and the ones that return bool set a flag and
 * answer true to the one call that found it clear.
 */
#include "app/RunState.h"

namespace solvane {

void RunState::FetchFromServer(const QString& channel, const QString& baseUrl) {
  onLine_ = true;
  channel_ = channel;
  baseUrl_ = baseUrl;
}

void RunState::InstallFromMedia(const QString& folder) {
  onLine_ = false;
  channel_.clear();
  baseUrl_ = folder;
}

void RunState::ResumeRepair(const QString& updateAddress) {
  repair_ = true;
  baseUrl_ = updateAddress;
}

bool RunState::TakeResumedStart() {
  if (!resuming_ || startedResumed_) return false;
  startedResumed_ = true;
  return true;
}

void RunState::ContinueAfterReport() {
  resuming_ = false;
  // passStarted_ is not cleared between passes; offline, repair_ keeps the value it had.
  if (onLine_ && passStarted_) repair_ = true;
}

bool RunState::TakeUnverifiedWarning() {
  if (unverifiedWarned_) return false;
  unverifiedWarned_ = true;
  return true;
}

void RunState::CatalogueRead(TModules modules, const QString& animationSHA256, qint64 animationUnpacked) {
  modules_ = std::move(modules);
  animationSHA256_ = animationSHA256;
  animationUnpacked_ = animationUnpacked;
}

// cancelled_, closed_ and finished_ belong to the whole run and outlast a new pass.
void RunState::BeginPass() {
  aborted_ = false;
  finishing_ = false;
  gaveUpWaiting_ = false;
}

void RunState::PassRunning() {
  passStarted_ = true;
  // Offline both stay false: no state file follows the lists and no download worker delivers
  // files.
  stateFileLive_ = onLine_;
  downloading_ = onLine_;
}

bool RunState::BeginFinishing() {
  if (finishing_ || closed_) return false;
  finishing_ = true;
  downloading_ = false;
  return true;
}

bool RunState::GiveUpWaiting() {
  if (gaveUpWaiting_ || finishing_ || closed_) return false;
  gaveUpWaiting_ = true;
  return true;
}

void RunState::Cancel() {
  // BeginPass() clears aborted_ again, while cancelled_ stays for the run's outcome.
  aborted_ = true;
  cancelled_ = true;
}

bool RunState::Close(bool progressShown) {
  if (closed_) return false;
  closed_ = true;
  if (passStarted_ && !finished_ && progressShown) cancelled_ = true;
  return true;
}

} // namespace solvane
