// bench_download_worker BASE_URL TARGET_DIR LIST_FILE
//
// Fetches every file named in LIST_FILE (one relative name a line) from
// BASE_URL into TARGET_DIR with one TDown, one connection per file, the way
// the installer's small-files worker does, and prints the wall time.
#include "net/TDown.h"
#include "net/TDownHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWriteLocker>

#include <cstdio>

namespace {

// A host that only keeps count: the benchmark measures the worker.
class CountingHost : public solvane::TDownHost {
public:
  void Log(const QString& Msg, solvane::LogColor color) override {
    QWriteLocker lock(&lock_);
    if (color == solvane::LogColor::Red) std::fprintf(stderr, "%s\n", Msg.toLocal8Bit().constData());
  }
  void SetProgress(qint64, const QString&) override { QWriteLocker lock(&lock_); }
  void SetDownProgress() override { QWriteLocker lock(&lock_); }
  void SaveStatus() override { QWriteLocker lock(&lock_); }
  void Extract(const QString&) override {}
  QString Phrase(const QString& Id) const override { return Id; }
  void SetProgressMaximum(qint64) override {}
  void ProcessEvents() override {}
  QReadWriteLock& Lock() override { return lock_; }
  void AddProgress(qint64 bytes) override {
    QWriteLocker lock(&lock_);
    total_ += bytes;
  }

private:
  QReadWriteLock lock_{QReadWriteLock::Recursive};
  qint64 total_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fputs("usage: bench_download_worker BASE_URL TARGET_DIR LIST_FILE\n", stderr);
    return 64;
  }
  QFile list(QString::fromLocal8Bit(argv[3]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  CountingHost host;
  solvane::FileQueues queues;
  solvane::TDown worker(host, queues);
  worker.URLInstall = QString::fromLocal8Bit(argv[1]);
  worker.TargetDir = QString::fromLocal8Bit(argv[2]);
  while (!list.atEnd()) {
    const QString name = QString::fromUtf8(list.readLine()).trimmed();
    if (!name.isEmpty()) worker.ToDownload.append({name, QString(), 0});
  }
  const qsizetype files = worker.ToDownload.size();
  QElapsedTimer clock;
  clock.start();
  worker.start();
  worker.wait();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  std::printf("files %lld completed %lld failed %lld seconds %.3f\n", static_cast<long long>(files),
              static_cast<long long>(worker.Completed.size()), static_cast<long long>(worker.Failed.size()), seconds);
  return worker.Completed.size() == files ? 0 : 1;
}
