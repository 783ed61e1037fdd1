// Any bytes as the state file "install.xml" of a target folder, restored
// into the lists of an online and an offline run.
#include "FuzzSupport.h"

#include "state/InstallState.h"

#include <exception>

using namespace solvane;

namespace {

class StateHost : public InstallStateHost {
public:
  QString targetDir;
  QReadWriteLock lock{QReadWriteLock::Recursive};
  bool online = true;
  TFiles small, smallFailed, large, largeFailed, largeCompleted, smallCompleted, extract, extractCompleted;
  bool fromUpdateFolder = false;
  qint64 totalProgress = 0, total = 0;

  QString TargetDir() const override { return targetDir; }
  QReadWriteLock& Lock() override { return lock; }
  bool OnLine() const override { return online; }
  QString Language() const override { return QStringLiteral("EN"); }
  TFiles& SmallFilesToDownload() override { return small; }
  TFiles& LargeFilesToDownload() override { return large; }
  TFiles& ToExtract() override { return extract; }
  TFiles& SmallFilesFailed() override { return smallFailed; }
  TFiles& LargeFilesFailed() override { return largeFailed; }
  TFiles& LargeFilesCompleted() override { return largeCompleted; }
  TFiles& SmallFilesCompleted() override { return smallCompleted; }
  QSet<QString> ArchivesNotUnpacked() const override { return {}; }
  bool FromUpdateFolder() const override { return fromUpdateFolder; }
  void SetFromUpdateFolder() override { fromUpdateFolder = true; }
  TFiles& ExtractCompleted() override { return extractCompleted; }
  qint64 TotalProgress() const override { return totalProgress; }
  qint64 Total() const override { return total; }
  void SetTotalProgress(qint64 value) override { totalProgress = value; }
  void SetTotal(qint64 value) override { total = value; }
  void SetProgressMaximum(qint64) override {}
  void SetUserLng(const QString&) override {}
  void SetContinueInstalling() override {}
  QString Phrase(const QString& key) const override { return key; }
  void ShowMessageBox(const QString&) override {}
  void Log(const QString&, LogColor) override {}
  void SetProgress(qint64, const QString&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString target = fuzz::FreshFolder(QStringLiteral("target"));
  fuzz::WriteFile(target + QStringLiteral("install.xml"), fuzz::Bytes(data, size));
  for (const bool online : {true, false}) {
    StateHost host;
    host.online = online;
    host.targetDir = target;
    InstallState state(host);
    try {
      state.ResumeInstallation();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
