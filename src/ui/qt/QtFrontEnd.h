#pragma once

#include "app/Settings.h"

namespace solvane {

// Runs the installer in its window until the window closes; returns the
// process's exit code.
int RunWindow(int argc, char** argv, const Settings& settings);

} // namespace solvane
