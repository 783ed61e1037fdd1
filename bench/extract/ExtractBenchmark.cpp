// Unpacks one ~300 MiB mixed archive (compressible text and incompressible
// random data, LZMA2, made by "7zz a -mx=5") with our reader, with bsdtar and
// with 7zz (one thread and all cores), several times each in turns, and
// prints throughputs, ratios and each tool's peak memory (from /usr/bin/time
// -v). Every tool runs as a child process so that its figures are its own.
#include "extract/ArrivingArchive.h"
#include "extract/SevenZipReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace solvane;

namespace {

// Binary unit for sizes and memory figures; throughputs are printed in decimal MB, bytes divided
// by 1e6.
constexpr qint64 kMiB = 1024 * 1024;

// The child side of a timed run: RunTimed starts this same program with --unpack, so the exit code
// is the only result it hands back. An exception becomes code 1 and a line on stderr, which the
// parent prints when it gives up.
int UnpackMode(const QString& archive, const QString& folder) {
  try {
    SevenZipReader reader;
    reader.Open(archive);
    reader.ExtractAll(folder);
    reader.Close();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unpack failed: %s\n", e.what());
    return 1;
  }
}

// The streaming road: the archive read through BlockingArchiveSource as if
// it arrived at `bytesPerSecond` (0: all there at once) in steps of 256 KiB,
// each step notified, as a download does.
int UnpackArrivingMode(const QString& archive, const QString& folder, qint64 bytesPerSecond) {
  try {
    const qint64 size = QFileInfo(archive).size();
    std::atomic<qint64> arrived{bytesPerSecond > 0 ? 0 : size};
    // Answers how many bytes can be read from an offset on. With a 10 MiB archive and 4 MiB
    // arrived, offset 1 MiB gives 3 MiB and offset 6 MiB gives 0, but offset 9 MiB gives the last
    // 1 MiB at once. An archive of 1 MiB or less is therefore there in full from the start.
    ArrivingFile file(archive, size, [&](qint64 offset) {
      // The end headers are there first, as the in-order fetch asks for them.
      if (offset >= size - (1 << 20)) return size - offset;
      return std::max<qint64>(0, arrived.load() - offset);
    });
    std::atomic<bool> stop{false};
    BlockingArchiveSource source(file, stop, std::chrono::minutes(1));
    std::thread feeder;
    if (bytesPerSecond > 0)
      feeder = std::thread([&] {
        const auto began = std::chrono::steady_clock::now();
        constexpr qint64 kStep = 256 << 10;
        for (qint64 at = kStep; !stop.load(); at += kStep) {
          // Each deadline is counted from the start and not from the previous step, so late
          // wake-ups do not add up and the average rate holds. At 1 MiB/s the first 256 KiB step
          // is due after 250000 microseconds.
          std::this_thread::sleep_until(began + std::chrono::microseconds(at * 1000000 / bytesPerSecond));
          // The last step usually reaches past the end, hence the cap. The new count is stored
          // before Notify, so a reader that wakes up finds the bytes it waited for.
          arrived = std::min(at, size);
          source.Notify();
          if (at >= size) break;
        }
      });
    QElapsedTimer timer;
    timer.start();
    int result = 0;
    // Failures are caught here, inside the feeder's lifetime: leaving the scope with the thread
    // still joinable would end the program through std::terminate.
    try {
      SevenZipReader reader;
      reader.Open(source);
      reader.ExtractAll(folder);
      reader.Close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "unpack failed: %s\n", e.what());
      result = 1;
    }
    // Ends the feeder early when unpacking failed before all bytes had arrived. The join must come
    // before the source and the counters go out of scope, because the thread holds references to
    // them.
    stop = true;
    if (feeder.joinable()) feeder.join();
    std::printf("unpacked in %.2f s, of which %.2f s waiting for bytes\n", timer.nsecsElapsed() / 1e9,
                source.WaitedMs() / 1000.0);
    return result;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unpack failed: %s\n", e.what());
    return 1;
  }
}

// Creates missing parent folders first; a file that cannot be opened or is written short ends the
// whole benchmark, since later figures would rest on a wrong tree.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

// Lines of words drawn from a fixed vocabulary: LZMA packs it to about a
// quarter, like program text and data files.
QByteArray Text(qint64 size, QRandomGenerator& random, const std::vector<QByteArray>& words) {
  QByteArray out;
  out.reserve(size + 64);
  while (out.size() < size) {
    const int n = 4 + int(random.bounded(12));
    for (int i = 0; i < n; ++i) out += words[random.bounded(quint32(words.size()))] + ' ';
    out += QByteArray::number(random.bounded(100000)) + '\n';
  }
  // The loop stops after the line that crosses the size, so the surplus is cut and the last line
  // may end in mid-word.
  out.truncate(size);
  return out;
}

QByteArray Random(qint64 size, QRandomGenerator& random) {
  QByteArray out(size, Qt::Uninitialized);
  random.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
  return out;
}

// Half text, half random, in large, middle and small files.
qint64 MakeTree(const QString& root, qint64 totalBytes) {
  // The fixed seed gives the same names, sizes and contents for the same total, so runs on
  // different days pack the same data.
  QRandomGenerator random(20261222);
  std::vector<QByteArray> words;
  for (int i = 0; i < 3000; ++i) {
    QByteArray w;
    const int len = 2 + int(random.bounded(9));
    for (int j = 0; j < len; ++j) w += char('a' + random.bounded(26));
    words.push_back(w);
  }
  qint64 written = 0;
  int index = 0;
  auto add = [&](const QString& name, const QByteArray& bytes) {
    WriteFile(root + "/" + name, bytes);
    written += bytes.size();
  };
  // One round adds 6 MiB of random data, 5 MiB of text and 40 small files of about 17 KB, some
  // 11.6 MiB in 42 files. Rounds are never cut short, so the result can pass totalBytes by up to
  // one round; 300 MiB takes about 26.
  while (written < totalBytes) {
    const int k = index++;
    const QString folder = QString("modules/m%1/").arg(k % 7);
    add(folder + QString("data%1.bin").arg(k), Random(6 * kMiB, random));
    add(folder + QString("text%1.txt").arg(k), Text(5 * kMiB, random, words));
    for (int s = 0; s < 40; ++s) {
      const qint64 size = 2048 + random.bounded(30000);
      add(folder + QString("small/%1-%2.%3").arg(k).arg(s).arg(s % 2 ? "txt" : "dat"),
          s % 2 ? Text(size, random, words) : Random(size, random));
    }
  }
  return written;
}

struct TreeSize {
  qint64 bytes = 0;
  int files = 0;
};

// Sums file sizes and counts over all subfolders. It is taken once of the source and again after
// each tool's run, and the two must agree.
TreeSize Measure(const QString& root) {
  TreeSize t;
  QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    t.bytes += QFileInfo(it.next()).size();
    ++t.files;
  }
  return t;
}

// One contender. The name is also the key of its results in main, so it must be unique.
struct Tool {
  QString name;
  QString program;
  QStringList arguments; // "%A" archive, "%O" output folder
};

// peakKiB is -1 when the report of /usr/bin/time holds no memory line.
struct Run {
  double seconds;
  qint64 peakKiB;
};

Run RunTimed(const Tool& tool, const QString& archive, const QString& out) {
  QStringList args = {"-v", tool.program};
  // The placeholders are replaced inside an argument too, so "-o%O" becomes "-o" followed directly
  // by the folder. The loop variable is a copy because replace changes the string in place and the
  // tool is used again in the next round.
  for (QString a : tool.arguments) args << a.replace("%A", archive).replace("%O", out);
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start("/usr/bin/time", args);
  // No time limit: a slow tool is measured to its end. The wall time includes starting the
  // process, equally for each tool.
  process.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  const QString report = QString::fromLocal8Bit(process.readAllStandardError());
  if (process.exitCode() != 0) qFatal("%s failed:\n%s", qPrintable(tool.name), qPrintable(report));
  const auto m = QRegularExpression("Maximum resident set size \\(kbytes\\): (\\d+)").match(report);
  return {seconds, m.hasMatch() ? m.captured(1).toLongLong() : -1};
}

// The archive's method as 7zz lists it ("LZMA2:24" or "LZMA2:3m") and the
// dictionary size it names, in bytes (0 when unknown).
std::pair<QString, qint64> Method(const QString& archive) {
  QProcess p;
  p.start("7zz", {"l", "-slt", archive});
  p.waitForFinished(-1);
  // Takes the first method in the listing and only its LZMA part, leaving any filter named after
  // it out.
  const auto m = QRegularExpression("Method = (LZMA2?:(\\d+)([km]?))").match(QString::fromLocal8Bit(p.readAllStandardOutput()));
  if (!m.hasMatch()) return {"?", 0};
  const qint64 n = m.captured(2).toLongLong();
  const QString unit = m.captured(3);
  // A bare number is a power of two, so "24" means 1 << 24 bytes, 16 MiB; with a unit it is a
  // plain size, so "3m" is 3 MiB and "1536k" is 1.5 MiB.
  const qint64 dictionary = unit == "k" ? n * 1024 : unit == "m" ? n * kMiB : (qint64(1) << n);
  return {m.captured(1), dictionary};
}

} // namespace

int main(int argc, char** argv) {
  const char* locale = std::setlocale(LC_ALL, "");
  if (!locale || (!std::strstr(locale, "UTF-8") && !std::strstr(locale, "utf8"))) std::setlocale(LC_ALL, "C.UTF-8");
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  // Must come before the option parsing: the first tool below is this program itself, and falling
  // through would make each child start a whole benchmark of its own.
  if (args.size() == 4 && args[1] == "--unpack") return UnpackMode(args[2], args[3]);
  if (args.size() >= 4 && args[1] == "--unpack-arriving")
    return UnpackArrivingMode(args[2], args[3], args.size() > 4 ? args[4].toLongLong() : 0);

  qint64 sizeMiB = 300;
  int runs = 3;
  QString workParent = QDir::tempPath();
  // Options are read as name and value pairs. An unknown name is skipped together with its value,
  // and a last name without a value is ignored.
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--size-mib") sizeMiB = args[i + 1].toLongLong();
    else if (args[i] == "--runs") runs = args[i + 1].toInt();
    else if (args[i] == "--work") workParent = args[i + 1];
  }
  // Asked before the tree is generated, so a missing tool is reported at once.
  for (const char* needed : {"7zz", "bsdtar"})
    if (QStandardPaths::findExecutable(needed).isEmpty()) qFatal("%s is not installed", needed);

  // The folder and all in it are removed when main returns.
  QTemporaryDir work(workParent + "/bench-extract-XXXXXX");
  const QString source = work.filePath("source");
  const QString archive = work.filePath("mixed.7z");
  std::printf("generating %lld MiB of text and random data...\n", static_cast<long long>(sizeMiB));
  const qint64 bytes = MakeTree(source, sizeMiB * kMiB);
  const TreeSize expected = Measure(source);
  {
    QProcess pack;
    // Packing "." from inside the source keeps the "source" folder out of the archived names, so
    // the tools recreate the same tree directly below their output folder.
    pack.setWorkingDirectory(source);
    pack.start("7zz", {"a", "-t7z", "-m0=LZMA2", "-mx=5", "-bd", archive, "."});
    pack.waitForFinished(-1);
    if (pack.exitCode() != 0) qFatal("7zz a failed:\n%s", pack.readAll().constData());
  }
  // Only the archive is needed from here on; the expected totals were measured above, before the
  // files go.
  QDir(source).removeRecursively();
  const qint64 packed = QFileInfo(archive).size();
  const auto [method, dictionary] = Method(archive);
  std::printf("archive: %.1f MiB packed, %.1f MiB in %d files, method %s (dictionary %.0f MiB)\n", packed / double(kMiB),
              bytes / double(kMiB), expected.files, qPrintable(method), dictionary / double(kMiB));

  // The order matters: the summary takes entry 0 as ours and entry 1 as bsdtar.
  const std::vector<Tool> tools = {
      {"ours (SevenZipReader)", app.applicationFilePath(), {"--unpack", "%A", "%O"}},
      {"bsdtar -xf", "bsdtar", {"-xf", "%A", "-C", "%O"}},
      {"7zz x -mmt=1", "7zz", {"x", "-mmt=1", "-bd", "-y", "-o%O", "%A"}},
      {"7zz x (all cores)", "7zz", {"x", "-bd", "-y", "-o%O", "%A"}},
  };
  std::map<QString, std::vector<Run>> results;
  const QString out = work.filePath("out");
  // The tools take turns within a run, so a slow spell of the machine falls on all of them and not
  // on every run of one.
  for (int r = 0; r < runs; ++r) {
    for (const Tool& tool : tools) {
      // Emptied outside the timed stretch, so no tool overwrites old files and Measure sees only
      // what this one wrote.
      QDir(out).removeRecursively();
      QDir().mkpath(out);
      const Run run = RunTimed(tool, archive, out);
      const TreeSize got = Measure(out);
      // A tool that stops short without an error code would look fast, so its time counts only
      // when the totals match.
      if (got.bytes != expected.bytes || got.files != expected.files)
        qFatal("%s unpacked %lld bytes in %d files, expected %lld in %d", qPrintable(tool.name),
               static_cast<long long>(got.bytes), got.files, static_cast<long long>(expected.bytes), expected.files);
      results[tool.name].push_back(run);
      std::printf("  run %d  %-24s %7.2f s  %7.1f MB/s  peak %6.1f MiB\n", r + 1, qPrintable(tool.name), run.seconds,
                  bytes / 1e6 / run.seconds, run.peakKiB / 1024.0);
      std::fflush(stdout);
    }
  }
  QDir(out).removeRecursively();

  // Sorts a copy by time and takes the middle run: index 1 of 3, or index 2 of 4, the slower of
  // the middle two. The peak shown is that run's own, not a median of peaks. Needs at least one
  // run.
  auto median = [&](const QString& name) {
    std::vector<Run> v = results[name];
    std::sort(v.begin(), v.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return v[v.size() / 2];
  };
  std::printf("\nmedian of %d runs (throughput = unpacked bytes / wall time):\n", runs);
  const Run ours = median(tools[0].name);
  for (const Tool& tool : tools) {
    const Run m = median(tool.name);
    // All tools unpack the same bytes, so dividing times gives the ratio of throughputs: 4.0 s
    // against our 3.8 s prints 1.05, and above 1 means ours is faster.
    std::printf("  %-24s %7.2f s  %7.1f MB/s  peak %6.1f MiB  ours/this %.2f\n", qPrintable(tool.name), m.seconds,
                bytes / 1e6 / m.seconds, m.peakKiB / 1024.0, m.seconds / ours.seconds);
  }
  const double vsBsdtar = median(tools[1].name).seconds / ours.seconds;
  std::printf("\nthroughput ratio ours / bsdtar: %.3f (goal >= 0.95): %s\n", vsBsdtar, vsBsdtar >= 0.95 ? "met" : "NOT met");
  // For LZMA2:24 the limit is 16 + 32 = 48 MiB; an unknown dictionary counts as 0 and leaves 32
  // MiB.
  const double limitMiB = dictionary / double(kMiB) + 32;
  std::printf("peak memory of ours: %.1f MiB (goal <= dictionary + 32 MiB = %.0f MiB): %s\n", ours.peakKiB / 1024.0, limitMiB,
              ours.peakKiB / 1024.0 <= limitMiB ? "met" : "NOT met");
  // A missed goal shows only in the printed verdict; the exit code stays 0.
  return 0;
}
