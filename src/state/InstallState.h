#pragma once

#include "catalog/TSAXParser.h"
#include "util/AppError.h"
#include "util/InstallerServices.h"
#include "util/TFile.h"

#include <QReadWriteLock>
#include <QSet>
#include <QString>

namespace solvane {

// A state file that cannot be a whole record of a run: empty, cut off, or
// with a list or file entry left open.
class MalformedStateError : public AppError {
public:
  using AppError::AppError;
};

// What the state file reads and restores of the installer. TFormMain
// implements it over its workers and its View; tests use a fake.
//
// TargetDir, OnLine, Language, the lists and the counters are read by
// SaveStatus on any thread while it holds Lock() for writing, so they
// must not take that lock for reading. Everything else is called on the
// window's thread by ResumeInstallation, before any worker runs.
class InstallStateHost : public InstallerServices {
public:
  virtual QString TargetDir() const = 0; // ends in "/"
  virtual QReadWriteLock& Lock() = 0;     // the installer's lock
  virtual bool OnLine() const = 0;
  virtual QString Language() const = 0;

  // The workers' lists: the small and the large files' download workers
  // (online) and the offline worker (ToDo is its ToExtract). What a download
  // worker gave up on (Failed) is saved with the files still to do, so a
  // later run tries it again.
  virtual FileQueues& SmallFiles() = 0;
  virtual FileQueues& LargeFiles() = 0;
  virtual FileQueues& Offline() = 0;
  // FileNames of the archives the download workers finished in this run that
  // are not unpacked yet: still being unpacked, or failed to unpack. They are
  // saved as still to do, so an interrupted run never counts them as done.
  virtual QSet<QString> ArchivesNotUnpacked() const = 0;
  // Online: whether the entries come from the channel's update folder (a
  // reinstallation or repair) rather than from its install folder.
  virtual bool FromUpdateFolder() const = 0;
  // Restores that: the resumed run fetches from the update folder again.
  virtual void SetFromUpdateFolder() = 0;

  virtual qint64 TotalProgress() const = 0;
  virtual qint64 Total() const = 0;
  virtual void SetTotalProgress(qint64 TotalProgress) = 0;
  virtual void SetTotal(qint64 Total) = 0;

  // The language the state file names, for the resumed run's start.
  virtual void SetUserLng(const QString& code) = 0;
  // The lists were restored: the resumed pass skips its plan.
  virtual void SetContinueInstalling() = 0;
  virtual void ShowMessageBox(const QString& text) = 0;
};

// The content of the state file.
struct InstallStatus {
  qint64 TotalProgress = 0;
  qint64 Total = 0;
  QString Language;
  bool FromUpdateFolder = false; // written as "<folder>update</folder>"
  TFiles ToDo;      // online: LargeFilesWorker's ToDownload and Failed, then SmallFilesWorker's
  TFiles Completed; // online: LargeFilesWorker's only
};

// The state file's text: its lines joined with CR LF, ending in "</install>"
// (the writer ends the last line too). Values are written unescaped. A run
// that fetches from the update folder adds the line "<folder>update</folder>"
// after the language; readers that do not know the element skip it.
QString FormatInstallStatus(const InstallStatus& status);

// The state file "install.xml" in the target folder: written while an
// installation runs, read back at the next start to resume an interrupted
// one.
class InstallState {
public:
  explicit InstallState(InstallStateHost& host);

  QString FileName() const; // TargetDir + "install.xml"

  // The current lists and counters, read under the lock.
  InstallStatus CurrentStatus();

  // Writes the file from the current lists and counters under the lock for
  // writing, any thread. The text goes to a temporary file beside it that is
  // renamed into place, so an interrupted write leaves the old file whole.
  // Skipped silently while another program holds the file; other write
  // failures throw FileWriteError.
  void SaveStatus();

  // Restores the lists, the counters and the language from the file and
  // marks the installation to be continued; true then. Every restored entry
  // must stay inside the target folder. A malformed file (a refused entry,
  // an empty file, one without any list, a list or file entry left open, or
  // "<install>" without "</install>") is logged and shown, the lists and counters restored so far are
  // emptied again, and false is returned. Throws FileReadError when the file
  // cannot be read.
  bool ResumeInstallation();

  // The readers of the two list elements, called just after their start tag;
  // `current` holds the file values, which carry over from file to file.
  struct FileValues {
    QString url, md5, size, sha256;
  };
  void ReadToDownload(TSAXParser& parser, FileValues& current);
  void ReadCompleted(TSAXParser& parser, FileValues& current);

private:
  void RestoreProgress(const QString& text);
  void ForgetRestored();
  // Completed archives that still lie in the target were never unpacked:
  // they go back to the files to do.
  void UnpackArchivesLeftInTarget();
  TFiles& ToDoList(qint64 size);

  InstallStateHost& host_;
};

} // namespace solvane
