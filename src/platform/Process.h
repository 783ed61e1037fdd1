#pragma once

#include <QString>

namespace solvane {

// Parameters is one text split into arguments as QProcess::splitCommand does
// (spaces separate, double quotes group, tripled quotes give a literal quote).
// No shell is involved: every argument reaches the program verbatim.

// Starts Program hidden (no input, output discarded) and waits until it ends,
// letting the thread's event loop process events meanwhile. When the
// application starts quitting while the program runs, returns at once and
// leaves the program running. False when the program cannot be started,
// otherwise true, whatever its exit code. Call it on the main thread.
bool RunAndWait(const QString& Program, const QString& Parameters);

// Starts Program without waiting. WorkingDir empty keeps the current folder.
// Elevated asks for administrator rights through pkexec unless the process
// already runs as root (pkexec starts the program in root's home folder, not
// in WorkingDir). Hidden discards the program's input and output. False when
// the program (or pkexec) cannot be started.
bool StartProgram(const QString& Program, const QString& Parameters, const QString& WorkingDir, bool Elevated,
                  bool Hidden);

} // namespace solvane
