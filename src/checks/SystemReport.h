#pragma once

#include "checks/SystemFacts.h"

#include <QString>

namespace solvane {

// A description of the computer for the installation log, as one HTML
// fragment framed by "<HR>" and "<HR><P>": the operating system, language,
// media player and running software, then the hardware. Most sections catch
// their own errors and show a red line instead; an error reading the hard
// disks, optical drives or display adapters abandons the whole report and
// reaches the caller.
QString GetSystemReport(SystemReportHost& host);

// The same report over given facts.
QString BuildSystemReport(SystemFacts& facts);

} // namespace solvane
