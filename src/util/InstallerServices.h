#pragma once

#include "util/LogSink.h"

namespace solvane {

// What every unit needs from the installer, whatever its job: the log, the
// texts of the current language, and the progress bar. Each unit's host
// interface adds only what is its own; TFormMain implements them all over one
// set of these services, and tests over one fake of them
// (tests/support/FakeServices.h).
//
// Log, Phrase and SetProgress may be called from any thread.
// SetProgressMaximum and ProcessEvents belong to the window's thread.
class InstallerServices : public LogSink, public PhraseSource, public ProgressSink {
public:
  // The progress bar's maximum, in bytes.
  virtual void SetProgressMaximum(qint64 Maximum) = 0;
  // Lets the window handle pending events, so it repaints and stays movable
  // during a long step on its thread.
  virtual void ProcessEvents() = 0;
};

} // namespace solvane
