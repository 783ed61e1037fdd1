#pragma once

#include "state/InstallState.h"
#include "support/FakeServices.h"

#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>

namespace solvane::test {

// The installer's side of the state file, as plain fields.
class FakeStateHost : public FakeServices<InstallStateHost> {
public:
  QString targetDir;
  QReadWriteLock lock{QReadWriteLock::Recursive};
  bool online = true;
  QString language = "EN";
  TFiles small, smallFailed, large, largeFailed, largeCompleted, smallCompleted, extract, extractCompleted;
  QSet<QString> notUnpacked;
  bool fromUpdateFolder = false;
  qint64 totalProgress = 0, total = 0;
  QString userLng;
  bool continueInstalling = false;
  QStringList messageBoxes;

  QString TargetDir() const override { return targetDir; }
  QReadWriteLock& Lock() override { return lock; }
  bool OnLine() const override { return online; }
  QString Language() const override { return language; }
  TFiles& SmallFilesToDownload() override { return small; }
  TFiles& LargeFilesToDownload() override { return large; }
  TFiles& ToExtract() override { return extract; }
  TFiles& SmallFilesFailed() override { return smallFailed; }
  TFiles& LargeFilesFailed() override { return largeFailed; }
  TFiles& LargeFilesCompleted() override { return largeCompleted; }
  TFiles& SmallFilesCompleted() override { return smallCompleted; }
  QSet<QString> ArchivesNotUnpacked() const override { return notUnpacked; }
  bool FromUpdateFolder() const override { return fromUpdateFolder; }
  void SetFromUpdateFolder() override { fromUpdateFolder = true; }
  TFiles& ExtractCompleted() override { return extractCompleted; }
  qint64 TotalProgress() const override { return totalProgress; }
  qint64 Total() const override { return total; }
  void SetTotalProgress(qint64 value) override { totalProgress = value; }
  void SetTotal(qint64 value) override { total = value; }
  void SetUserLng(const QString& code) override { userLng = code; }
  void SetContinueInstalling() override { continueInstalling = true; }
  void ShowMessageBox(const QString& text) override { messageBoxes.append(text); }
};

} // namespace solvane::test
