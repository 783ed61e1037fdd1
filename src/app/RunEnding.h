#pragma once

#include <QString>

namespace solvane {

class RunRecorder;
class TFormMain;

// Ends a run the same way in both front-ends: the exit code for the page the
// run ended on and, when --report-json names a file, the run's outcome
// written there. `reportPage` is the report page's file when the front-end
// wrote one. A report that cannot be written is said on standard error.
// Returns the process's exit code.
int EndRun(TFormMain& form, const RunRecorder& record, const QString& reportPage = {});

// One line in the run's language that says what `exitCode` says.
QString EndingText(const TFormMain& form, int exitCode);

} // namespace solvane
