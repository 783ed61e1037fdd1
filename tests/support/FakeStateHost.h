#pragma once

#include "state/InstallState.h"

#include <QList>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvane::test {

struct ProgressCall {
  qint64 Position;
  QString Msg;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

// The installer's side of the state file, as plain fields.
class FakeStateHost : public InstallStateHost {
public:
  QString targetDir;
  QReadWriteLock lock{QReadWriteLock::Recursive};
  bool online = true;
  QString language = "EN";
  TFiles small, smallFailed, large, largeFailed, largeCompleted, smallCompleted, extract, extractCompleted;
  QSet<QString> notUnpacked;
  bool fromUpdateFolder = false;
  qint64 totalProgress = 0, total = 0;
  std::optional<qint64> maximum;
  QString userLng;
  bool continueInstalling = false;
  QStringList logs, messageBoxes;
  QList<ProgressCall> progress;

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
  void SetProgressMaximum(qint64 value) override { maximum = value; }
  void SetUserLng(const QString& code) override { userLng = code; }
  void SetContinueInstalling() override { continueInstalling = true; }
  QString Phrase(const QString& key) const override { return u'[' + key + u']'; }
  void ShowMessageBox(const QString& text) override { messageBoxes.append(text); }
  void Log(const QString& Msg, LogColor color) override { logs.append(LogColorName(color) + ": " + Msg); }
  void SetProgress(qint64 Position, const QString& Msg) override { progress.append({Position, Msg}); }
};

} // namespace solvane::test
