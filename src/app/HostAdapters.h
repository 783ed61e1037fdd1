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

namespace solvane {

class TFormMain;
class View;
class InstallStateHost;

// Whether a connection to the address's host and port can be made now.
bool InternetCheckConnection(const QString& url);

// The host interfaces that the subsystem units see of the installer, each a
// thin forwarder to TFormMain, its View and its InstallerContext.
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

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace solvane
