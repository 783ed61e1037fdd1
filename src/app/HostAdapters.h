#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Fetcher.h"
#include "catalog/PlanTarget.h"
#include "checks/ReportHost.h"
#include "checks/SystemFacts.h"
#include "extract/ExtractionHost.h"
#include "integration/FinishHost.h"
#include "net/TDownHost.h"
#include "util/TFile.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace solvane {

class TFormMain;
class View;
class InstallStateHost;

// Whether a connection to the address's host and port can be made now.
bool InternetCheckConnection(const QString& url);

// The host interfaces that the subsystem units see of the installer, each a
// thin forwarder to TFormMain and its View. Also keeps what a pass has lost:
// file lists refused, archives that failed to unpack (the workers keep the
// downloads given up).
class HostAdapters {
public:
  HostAdapters(TFormMain& form, View& view);
  ~HostAdapters();

  ExtractionHost& Extraction();
  FinishHost& Finish();
  ReportHost& Report();
  CatalogHost& Catalog();
  PlanTarget& Plan();
  SystemReportHost& SystemReport();
  TDownHost& Down();
  InstallStateHost& State();

  CatalogSettings CatalogSettingsNow() const;
  QStringList Drives() const;

  // Lost files of the current pass; any thread may add, the main thread reads.
  void ResetFailures();
  void AddFailedArchive(const QString& archive);
  TFiles FailedArchives() const;
  // File lists the plan could not use; they count as downloads given up.
  void AddRejectedList(const TFile& list);
  TFiles RejectedLists() const;
  // Entries the plan refused to queue (paths outside the target folder).
  void AddRefusedEntry(const TFile& entry);
  TFiles RefusedEntries() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace solvane
