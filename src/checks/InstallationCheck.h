#pragma once

#include "checks/ReportHost.h"
#include "util/TFile.h"

#include <QHash>
#include <QString>

namespace solvane {

// What one installation pass leaves for the check. Every FileName is relative
// to the target folder with "/" separators, as in the download lists: the
// installed file's path followed by ".7z".
struct InstallationCheckInput {
  bool lReinstall = false; // the target folder existed before this run: check digests
  QString TargetDir;       // ends in "/"
  QString BaseURL;         // where the entries were fetched from, ending in "/"
  // Entries whose bytes came from another server (a mirror): FileName to
  // that server's address, ending in "/". The report names it, not BaseURL.
  QHash<QString, QString> Sources;
  TFiles LargeCompleted;   // LargeFilesWorker's finished files, in order
  TFiles SmallCompleted;   // SmallFilesWorker's finished files, in order
  TFiles GaveUpDownloads;  // files the download workers gave up on in this pass
  TFiles FailedExtractions; // archives of this pass that could not be unpacked
  TFiles RefusedEntries;    // entries the plan refused; FileName as the list wrote it
};

// Where an entry's file is installed: TargetDir + the part of FileName before
// its first ".7z" (TargetDir itself when there is none).
QString InstalledPath(const QString& TargetDir, const QString& FileName);

// Checks what this pass installed. A repair (lReinstall) recomputes the digest
// of every finished file, large files first (an entry without a digest, such
// as the animation when no list named its digest, only has to be there);
// every pass, fresh or repair, also counts the files given up (NOT FOUND),
// the archives that failed to unpack (DAMAGED) and the entries the plan
// refused (REFUSED). Each problem is logged in red and listed on the report
// page, and handed to ShowReportedFiles as a plain line with its address.
// Returns true when there is nothing to report; otherwise shows the report
// page, stops the animation and returns false. A report template that cannot
// be read raises.
bool CheckInstallation(const InstallationCheckInput& input, ReportHost& host);

} // namespace solvane
