// solvane-fetch URL FILE [--parts]
//
// Fetches URL into FILE with the installer's segmented download and prints
// every status text and, twice a second, the progress. Without --parts the
// file comes over one connection, with it over up to six. Ctrl-C stops the
// transfer and keeps the part files, so the same command resumes it.
// Exit status: 0 concluded, 1 failed, 2 stopped, 64 wrong arguments.
#include "net/TMHttpGetResume.h"
#include "util/Worker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnSignal(int) { g_interrupted = true; }

void Print(const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage() {
  std::fputs("usage: solvane-fetch URL FILE [--parts]\n", stderr);
  return 64;
}

} // namespace

int main(int argc, char** argv) {
  QStringList positional;
  bool parts = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--parts"))
      parts = true;
    else if (arg.startsWith(QLatin1String("--")))
      return Usage();
    else
      positional << arg;
  }
  if (positional.size() != 2) return Usage();

  solvane::TMHttpGetResume http;
  http.MURL = positional[0];
  http.MArquivoLocal = positional[1];
  http.multDownload = parts;

  using Clock = std::chrono::steady_clock;
  Clock::time_point lastPrint{};
  qint64 lastProgress = -1;
  auto printProgress = [&](qint64 progress, qint64 total) {
    Print(QStringLiteral("progress %1 of %2 bytes, %3 KB/s")
              .arg(progress)
              .arg(total)
              .arg(http.MTaxaTransferencia(), 0, 'f', 2));
    lastProgress = progress;
    lastPrint = Clock::now();
  };
  http.MOnStatus = [](solvane::TMHttpGetResume&, const QString& text) { Print(QStringLiteral("status ") + text); };
  http.MOnProgress = [&](solvane::TMHttpGetResume&, qint64 progress, qint64 total) {
    if (Clock::now() - lastPrint >= std::chrono::milliseconds(500)) printProgress(progress, total);
  };
  http.MOnConcluido = [&](solvane::TMHttpGetResume& sender) {
    if (lastProgress != sender.MTamanhoArquivo()) printProgress(sender.MTamanhoArquivo(), sender.MTamanhoArquivo());
    Print(QStringLiteral("concluded %1 bytes in %2 s").arg(sender.MTamanhoArquivo()).arg(sender.MTempoDownload(), 0, 'f', 3));
  };

  // The signal handler only sets a flag; this worker turns it into Stop().
  // It looks every 20 ms, and is told at once when the transfer has ended.
  std::mutex watchMutex;
  std::condition_variable watchEnded;
  bool ended = false;
  solvane::Worker watcher;
  watcher.start([&] {
    std::unique_lock lock(watchMutex);
    while (!ended) {
      if (g_interrupted) http.Stop();
      watchEnded.wait_for(lock, std::chrono::milliseconds(20));
    }
  });
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  http.IniciarDownload();
  {
    std::lock_guard lock(watchMutex);
    ended = true;
  }
  watchEnded.notify_one();
  watcher.wait();
  if (http.Concluded()) return 0;
  return g_interrupted ? 2 : 1;
}
