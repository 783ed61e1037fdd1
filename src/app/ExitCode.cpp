#include "app/ExitCode.h"

#include "app/TFormMain.h"

namespace solvane {

int ExitCodeFor(const TFormMain& form, Page page) {
  const RunState& run = form.State();
  if (run.Finished()) return run.StartFailed() ? kNotStarted : kInstalled;
  if (run.Cancelled()) return kCancelled;
  // A server that cannot be reached shows the maintenance page, but it is
  // an error to mend on this side, not a closed server.
  if (form.ServerUnreachable()) return kError;
  switch (page) {
    case Page::TabReport: return kReportOpen;
    case Page::TabMaintenance: return kMaintenance;
    case Page::TabVersion: return kOutOfDate;
    case Page::TabRegister:
    case Page::TabLoading:
    case Page::TabProgress: break;
  }
  return kError;
}

} // namespace solvane
