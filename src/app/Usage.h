#pragma once

#include "app/ExitCode.h"

#include <QString>

#include <span>

namespace solvane {

struct ExitCodeRow {
  ExitCode code;
  const char* meaning;
};

// Every exit code with what it means, as the usage text and the README list them.
std::span<const ExitCodeRow> ExitCodeTable();

// The text "--help" prints: how to call the installer, every option with its
// setup.ini key, environment variable and default (from the settings table),
// and the exit codes.
QString UsageText(const QString& program);

} // namespace solvane
