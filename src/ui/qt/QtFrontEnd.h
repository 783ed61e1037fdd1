#pragma once

#include "app/Settings.h"

#include <QString>

#include <functional>

namespace solvane {

class QtView;

// Runs the installer in its window until the window closes; returns the
// process's exit code.
int RunWindow(int argc, char** argv, const Settings& settings);

// The same on an application that already runs: `exeFile` is the
// installer's own executable; `shown` (when given) is called once the
// window is up, before the event loop starts. Returns the exit code, the
// same as an unattended run's for the same ending.
int RunInstallerWindow(const Settings& settings, const QString& exeFile,
                       const std::function<void(QtView&)>& shown = {});

} // namespace solvane
