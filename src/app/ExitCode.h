#pragma once

#include "app/View.h"

namespace solvane {

class TFormMain;

// How a run of the installer ended, as its process's exit code; the window
// and the unattended run end with the same codes.
// The usage text and the README list them with their meanings.
enum ExitCode {
  kInstalled = 0,    // installed whole, and the product (or the dictation set-up) was started
  kError = 1,        // a wrong option, a stop on the setup or loading page, or a server that gave no answer
  kReportOpen = 2,   // ended on the report page
  kMaintenance = 3,  // the server refuses installations for now
  kOutOfDate = 4,    // a newer installer exists
  kCancelled = 5,    // cancelled by the user (or by Ctrl-C)
  kNotStarted = 6,   // installed whole, but the product could not be started
};

// The code for a run whose window closed on `page`.
int ExitCodeFor(const TFormMain& form, Page page);

} // namespace solvane
