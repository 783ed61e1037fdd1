#pragma once

#include "util/TFile.h"

#include <QStringList>

namespace solvane {

// What a download plan fills: the workers' lists of files still to do, and
// the run's byte total. The installer hands out the lists it keeps for its
// workers (a fresh worker starts them empty); the lists of a worker this mode
// does not have stay empty.
class PlanTarget {
public:
  virtual ~PlanTarget() = default;
  virtual TFiles& SmallFilesToDownload() = 0; // SmallFilesWorker's ToDownload (online)
  virtual TFiles& LargeFilesToDownload() = 0; // LargeFilesWorker's ToDownload (online)
  virtual TFiles& ToExtract() = 0;            // ExtractAllWorker's ToExtract (offline)
  // The window's Total: bytes of the whole run.
  virtual void SetTotal(qint64 Total) = 0;
  // A module's file list could not be used (not fetched or read, not
  // parsed, holding no file, or, with a publisher key, not matching its
  // signed digest), so the pass could not repair that module. `List`'s
  // FileName is the list's path below the channel folder followed by ".7z",
  // the form the installation report turns into a path. A target that does
  // not report failures ignores it.
  virtual void ListRejected(const TFile& List) { (void)List; }
  // An entry the plan refused to queue because its path would leave the
  // target folder. FileName is the path as the list or catalogue wrote it.
  virtual void EntryRefused(const TFile& Entry) { (void)Entry; }
  // The installed files a module's file list names (paths below the target
  // folder), once the whole list is read: the module's files, whether they
  // are fetched in this pass or are in place already.
  virtual void FilesListed(const QStringList& InstalledPaths) { (void)InstalledPaths; }
};

} // namespace solvane
