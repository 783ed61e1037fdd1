#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/DigestPrefetch.h"
#include "catalog/Fetcher.h"
#include "catalog/FileListReader.h"
#include "catalog/PlanTarget.h"
#include "catalog/TModule.h"

#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace solvane {

// Works out which files an installation needs and puts them into the
// workers' lists: one archive per selected module for a fresh installation
// (BuildArchiveList), or, for a reinstallation or repair, the files of the
// modules' file lists that are missing or whose digest differs
// (BuildFileList). Both queue the animation archive first when the target
// folder lacks "brain.wmv", send the folders of unselected modules to the
// trash, and set Total and the progress maximum. Runs on the window's thread
// while the workers are not running.
class DownloadPlan {
public:
  using DigestFunction = std::function<QString(const QString& path)>;

  // Files of 1,048,576 bytes and more go to the large-files worker.
  static constexpr qint64 kLargeFileSize = 1048576;

  // `digest` (FileMD5 by default) runs on `hashThreads` pool threads
  // (< 1: one per core) ahead of the list being read.
  DownloadPlan(CatalogHost& host, Fetcher& fetcher, PlanTarget& target, CatalogSettings settings,
               DigestFunction digest = {}, int hashThreads = 0);
  ~DownloadPlan();

  void BuildArchiveList(const TModules& IdxModules);
  void BuildFileList(const TModules& IdxModules);

  // Queues a large file after every larger one (the animation archive stays first).
  static void InsertLargestFirst(TFiles& list, const TFile& file);
  // Whether the installed file must be fetched: when it is missing, or when
  // its format is not "DB" and its digest differs from the list's (exact
  // comparison). Shows the file's name in the status label when it exists.
  bool NeedsDownload(const QString& installedFile, const QString& listDigest, const QString& format);

  // Address of the module's file list: BaseURL + "sdk/sdk_win32_<lang>.xml",
  // + "modules/agent/characters/<name>/<name>_win32_<lang>.xml" (AVATARS) or
  // + "modules/<name>/<name>_win32_<lang>.xml", the language lower-cased and
  // the name as it is.
  static QString FileListAddress(const QString& BaseURL, const TModule& module, const QString& Language);

private:
  void CommonStart(bool emptySmallFiles);
  // Sends the folders of unselected modules that were there before the run
  // to the trash; one made in this run for the module's icon is removed.
  void TrashUnselected(const TModules& IdxModules);
  void RemoveFreshIconFolder(const TModule& module);
  // LargeFilesWorker's list online, ExtractAllWorker's offline.
  TFiles& MainList();
  // False when the plan must end (the list could not be fetched or parsed).
  bool ReadModuleFileList(const TModule& module, FileListValues& values);
  void RefuseList(const TModule& module, const std::exception& e);
  // The module's list as the report names it.
  TFile RejectedList(const TModule& module) const;
  void PrefetchDigests(const QString& text, FileListValues values);
  void HandleEntry(const FileListValues& entry);
  bool IsSafe(const FileListValues& entry);
  bool WillHash(const FileListValues& entry) const;
  QString CurrentDigest(const QString& path);

  CatalogHost& host_;
  Fetcher& fetcher_;
  PlanTarget& target_;
  CatalogSettings settings_;
  DigestFunction digest_;
  int hashThreads_;
  qint64 total_ = 0;
  std::unique_ptr<DigestPrefetch> prefetch_; // while BuildFileList runs
  QSet<QString> queued_;                     // FileNames queued by BuildFileList
};

} // namespace solvane
