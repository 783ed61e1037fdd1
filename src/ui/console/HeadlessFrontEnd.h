#pragma once

#include "app/Settings.h"

namespace solvane {

// Runs the installer unattended on the terminal: confirms the setup page
// itself, presses "Continue" as often as the settings say and ends where a
// page waits for a click. Returns the process's exit code.
int RunHeadless(int argc, char** argv, Settings settings);

} // namespace solvane
