#pragma once

#include "util/TFile.h"

namespace solvane {

// The workers' lists of files still to do. The window returns the lists of
// its current workers (a fresh worker brings fresh lists); a list whose worker
// does not exist in this mode is an empty list nobody reads.
class PlanLists {
public:
  virtual ~PlanLists() = default;
  virtual TFiles& SmallFilesToDownload() = 0; // SmallFilesWorker's ToDownload (online)
  virtual TFiles& LargeFilesToDownload() = 0; // LargeFilesWorker's ToDownload (online)
  virtual TFiles& ToExtract() = 0;            // ExtractAllWorker's ToExtract (offline)
};

// What a download plan fills besides the lists.
class PlanTarget : public PlanLists {
public:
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
};

} // namespace solvane
