// bench_rate_workers BASE_URL TARGET_DIR CAP FILE...
//
// Fetches the FILEs (relative names) from BASE_URL into TARGET_DIR with two
// download workers at once, both on several connections per file, the way
// the installer fetches, under a rate cap of CAP bytes per second (K, M and
// G suffixes of 1024). Prints the bytes fetched and the wall time.
#include "net/RateLimit.h"
#include "net/TDown.h"
#include "net/TDownHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QWriteLocker>

#include <cstdio>

namespace {

// One host serves both workers, whose threads call it at the same time; the write locks keep their
// log lines and byte counts apart.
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
  // Recursive because Lock() hands this same lock out: a thread that already holds it for writing
  // can still call Log or AddProgress without blocking itself.
  QReadWriteLock lock_{QReadWriteLock::Recursive};
  qint64 total_ = 0;
};

// "2M" or "2m" gives 2 * 1048576 = 2097152, and "500" stays 500 bytes. Only whole numbers are
// read: "1.5M" or other text gives 0.
qint64 ParseRate(QString text) {
  text = text.trimmed().toUpper();
  qint64 unit = 1;
  if (text.endsWith(u'K')) unit = qint64(1) << 10;
  if (text.endsWith(u'M')) unit = qint64(1) << 20;
  if (text.endsWith(u'G')) unit = qint64(1) << 30;
  if (unit != 1) text.chop(1);
  return text.toLongLong() * unit;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5) {
    std::fputs("usage: bench_rate_workers BASE_URL TARGET_DIR CAP FILE...\n", stderr);
    return 64;
  }
  // Set before either worker starts, so no byte is fetched ahead of the cap.
  solvane::RateLimit::SetCap(ParseRate(QString::fromLocal8Bit(argv[3])));
  CountingHost host;
  solvane::FileQueues firstQueues, secondQueues;
  solvane::TDown first(host, firstQueues);
  solvane::TDown second(host, secondQueues);
  const QString target = QString::fromLocal8Bit(argv[2]);
  for (solvane::TDown* worker : {&first, &second}) {
    worker->URLInstall = QString::fromLocal8Bit(argv[1]);
    worker->TargetDir = target;
    worker->Http->multDownload = true;
  }
  // The files are dealt out in turn, even argument positions to the first worker and odd ones to
  // the second: of five files the first gets 4, 6 and 8, the second 5 and 7.
  for (int i = 4; i < argc; ++i) ((i % 2) ? second : first).ToDownload.append({QString::fromLocal8Bit(argv[i]), QString(), 0});
  // Counted while this thread alone touches the lists.
  const qsizetype files = first.ToDownload.size() + second.ToDownload.size();
  QElapsedTimer clock;
  clock.start();
  first.start();
  second.start();
  first.wait();
  second.wait();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  qint64 bytes = 0;
  // Sizes are read from disk, and a missing file adds 0. Folder and name are joined without a
  // separator, so TARGET_DIR must end in a slash.
  for (int i = 4; i < argc; ++i) bytes += QFileInfo(target + QString::fromLocal8Bit(argv[i])).size();
  const qsizetype completed = first.Completed.size() + second.Completed.size();
  std::printf("files %lld completed %lld bytes %lld seconds %.3f\n", static_cast<long long>(files),
              static_cast<long long>(completed), static_cast<long long>(bytes), seconds);
  return completed == files ? 0 : 1;
}
