#pragma once

#include "checks/ReportHost.h"

#include <QString>
#include <QStringList>

namespace solvane {

// Fills `List` with the full path of the main executable of every running
// process that can be inspected, one entry per process, in ascending process
// id order. Processes whose executable cannot be read (kernel threads, other
// users' processes without the rights) are left out. Does nothing for null.
void GetRunningProcesses(QStringList* List);

// Appends the programs of the user who runs the installer (the processes
// whose real user is this process's), each executable's full path once, in
// ascending order of the first process that runs it; kernel threads and
// programs started from memory files are left out. Does nothing for null.
void GetUserPrograms(QStringList* List);

// The same over the process folders below `procRoot` (normally "/proc") and
// for the user `uid`.
QStringList ProgramsOfUser(const QString& procRoot, uint uid);

// The display name of a program that must be closed before installing, for
// the path of a running executable; empty when it is not one of them. The
// file name is compared in upper case, whatever its folder.
QString ProgramToClose(const QString& ExecutablePath);

// Looks for running programs that would hold the product's files open or get
// in the way of the installation. Logs "Checking system..." and one red line
// per matching process. Returns true when none runs; otherwise puts a report
// naming them into the report browser (ShowHtml) and returns false, and the
// caller shows the report page. A template that cannot be loaded raises.
bool CheckRunningPrograms(ReportHost& host);

// The same check over a given process list.
bool CheckRunningPrograms(ReportHost& host, const QStringList& processes);

} // namespace solvane
