// Installations killed with SIGKILL and started again: in the middle of a
// large, slow download (resumed from the state file and the part files),
// while an archive unpacks, during a repair, and a resumed run that ends on
// the report page and is continued; and an archive unpacked while it
// arrives, killed in the fetch of its header, in its unpacking or in the move
// of its files into place, or refused after it.
#include "e2e/InstallerFixture.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <iterator>

namespace solvane::e2e {
namespace {

// Random bytes: the archive is as large, and packing them is what publishing
// spends its time on, so they are kept few.
constexpr qint64 kLargeFileSize = 8LL << 20;
// A file of this size is fetched in six parts over six connections.
constexpr int kParts = 6;
const char* const kLargeArchive = "release/install/bigdata_win32_en.7z";

class InterruptedInstallation : public InstallerFixture {
protected:
  // A module holding one large file of random bytes (its archive is as large)
  // and then `zeros` zero bytes (which pack to almost nothing but take as
  // long to write when unpacked), last in the catalogue so every other
  // archive is done before it starts, or first, so the others are fetched
  // while it unpacks.
  void addLargeModule(qint64 size = kLargeFileSize, bool first = false, qint64 zeros = 0) {
    QByteArray bytes(size + zeros, '\0');
    QRandomGenerator generator(20261222);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / sizeof(quint32));
    sandbox_.write("product/bigdata/modules/bigdata/data/blob.bin", bytes);
    sandbox_.write("product/bigdata/modules/bigdata/images/icon.png",
                   test::Sandbox::read(productDir() + "tutorial/modules/tutorial/images/icon.png"));
    const QByteArray section = "[module bigdata]\ngroup = extras\nlanguages = EN\nselected = true\ninstallation = true\n"
                               "dependences =\nplatforms = win32\ncaption.EN = Large data\ninfo.EN = One large file.\n\n";
    QByteArray manifest = test::Sandbox::read(productDir() + "product.ini");
    const qsizetype firstModule = manifest.indexOf("[module ");
    ASSERT_GT(firstModule, 0);
    manifest.insert(first ? firstModule : manifest.size(), first ? section : "\n" + section);
    sandbox_.write("product/product.ini", manifest);
  }

  // Bytes of an archive (below the target folder) in its part files now.
  qint64 partBytes(const QString& archive = QStringLiteral("bigdata_win32_en.7z")) const {
    const QFileInfo file(targetDir() + archive);
    qint64 total = 0;
    for (const QFileInfo& part : QDir(file.absolutePath()).entryInfoList({file.fileName() + ".A0*"}, QDir::Files))
      total += part.size();
    return total;
  }

  // Serves the channel on a new server at full speed and runs the installer
  // again; that run's requests are those logged from `firstRequest` on. They
  // are counted once the old server has stopped: nginx logs the requests a
  // kill cut off only when it sees their connections close, which may be
  // after the kill returned.
  RunResult rerunOnNewServer(size_t& firstRequest) {
    server_.stop();
    firstRequest = server_.accessLog().size();
    serve();
    if (HasFatalFailure()) return {};
    return runInstaller("EN");
  }

  // Where a run stands against the moment a test means to kill it in.
  enum class Moment { Before, Inside, Past };

  // Runs the installer in short slices, held still (SIGSTOP, every thread
  // stopped) between them, and asks `where` only while it is held: at the
  // first hold inside the moment it is killed (SIGKILL) there, so the kill
  // leaves exactly the state `where` saw. Returns Inside then, or Past when
  // one slice carried the run over the whole moment (the caller may try
  // again). Fails and returns Before when the run ended first or did not get
  // there within 90 seconds.
  [[nodiscard]] Moment runAndKillInside(const std::function<Moment()>& where) {
    ChildProgram installer(SetupProgram(), installerEnvironment());
    if (!installer.start(installerArguments("EN"), root())) {
      ADD_FAILURE() << "the installer did not start";
      return Moment::Before;
    }
    QDeadlineTimer deadline(std::chrono::seconds(90));
    Moment now = Moment::Before;
    while (now == Moment::Before && !deadline.hasExpired() && !installer.waitForExit(std::chrono::milliseconds(1))) {
      if (!installer.hold()) {
        ADD_FAILURE() << "the installer could not be held still";
        return Moment::Before;
      }
      now = where();
      if (now == Moment::Before) installer.release();
    }
    if (now == Moment::Before) {
      ADD_FAILURE() << (installer.running() ? "the run did not get to the kill point in time"
                                            : "the installer ended before the kill point")
                    << "\n" << describe(installer.finish(std::chrono::seconds(1)));
      return now;
    }
    installer.killNow();
    return now;
  }

  // runAndKillInside on an empty target, again while a slice carried the run
  // over the whole moment, at most `tries` times; `attempts` counts them.
  [[nodiscard]] Moment killInsideWithin(int tries, int& attempts, const std::function<Moment()>& where) {
    Moment killed = Moment::Past;
    for (attempts = 0; attempts < tries && killed == Moment::Past;) {
      ++attempts;
      QDir(targetDir()).removeRecursively();
      killed = runAndKillInside(where);
    }
    return killed;
  }

  // Part files, records and join files anywhere below the target.
  QStringList leftPartFiles() const {
    static const QRegularExpression name(QStringLiteral("\\.(A0\\d+|AVL|join)$"));
    QStringList left = FilesBelow(targetDir());
    left.removeIf([](const QString& path) { return !name.match(path).hasMatch(); });
    return left;
  }

  // Body bytes nginx sent for GETs of `path` among the requests.
  static qint64 bytesServed(const std::vector<AccessLogEntry>& requests, const QString& path) {
    qint64 total = 0;
    for (const AccessLogEntry& r : requests)
      if (r.method == u"GET" && r.path == path) total += r.bytesSent;
    return total;
  }

  // A state file as the earlier installer writes it: byte-order mark, CR LF,
  // no folder element and no digests.
  static QByteArray EarlierStateFile(const QList<QPair<QString, qint64>>& toDo,
                                     const QList<QPair<QString, qint64>>& completed) {
    QByteArray text = "\xEF\xBB\xBF<install>\r\n<progress>0/0</progress>\r\n<language>EN</language>\r\n<todownload>\r\n";
    const auto group = [&text](const QPair<QString, qint64>& file) {
      text += "   <file>\r\n     <url>" + file.first.toUtf8() + "</url>\r\n     <md5></md5>\r\n     <size>" +
              QByteArray::number(file.second) + "</size>\r\n   </file>\r\n";
    };
    for (const auto& file : toDo) group(file);
    text += "</todownload>\r\n<completed>\r\n";
    for (const auto& file : completed) group(file);
    return text + "</completed>\r\n</install>\r\n";
  }

  qint64 largeArchiveBytesServed() const {
    qint64 total = 0;
    for (const AccessLogEntry& r : server_.accessLog())
      if (r.method == u"GET" && r.path == u'/' + QString::fromLatin1(kLargeArchive)) total += r.bytesSent;
    return total;
  }
};

TEST_F(InterruptedInstallation, ResumesFromTheStateAndPartFilesAfterSigkill) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  // Level 0 keeps publishing fast; random bytes do not shrink anyway.
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const qint64 archiveSize = QFileInfo(wwwDir() + kLargeArchive).size();
  ASSERT_GT(archiveSize, kLargeFileSize);
  // About 0.8 MB/s over six connections: some ten seconds for the whole file.
  ASSERT_NO_FATAL_FAILURE(serve({}, QStringLiteral("location = /%1 { limit_rate 128k; }").arg(kLargeArchive)));

  // Each run is killed once the large archive's part files hold the share
  // and, from the second run on, once the run has logged that it restarted
  // and resumed that archive: a kill before that would not be counted below.
  // A run that joined the archive has gone past the moment.
  const QString resuming = "Resuming download: " + server_.baseUrl() + '/' + kLargeArchive;
  const double killPoints[] = {0.2, 0.45, 0.7};
  const int kills = static_cast<int>(std::size(killPoints));
  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE(testing::Message() << "killed at " << killPoints[run] * 100 << "% of the large archive");
    const qint64 goal = static_cast<qint64>(killPoints[run] * static_cast<double>(archiveSize));
    const Moment killed = runAndKillInside([&] {
      if (QFile::exists(targetDir() + "bigdata_win32_en.7z")) return Moment::Past;
      const QString log = installLog();
      if (log.count(u"Restarted installation") < run || log.count(resuming) < run) return Moment::Before;
      return partBytes() >= goal ? Moment::Inside : Moment::Before;
    });
    ASSERT_EQ(killed, Moment::Inside) << "the large archive was whole before the kill";
    EXPECT_TRUE(QFile::exists(targetDir() + "install.xml"));
  }

  // The last run is served at full speed: the pace only had to let the kills
  // land inside the download.
  server_.stop();
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult last = runInstaller("EN");
  ASSERT_TRUE(last.finished) << describe(last);
  EXPECT_EQ(last.exitCode, 0) << describe(last);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  EXPECT_EQ(kernelStarts(1).size(), 1);

  const QString log = installLog();
  EXPECT_EQ(log.count(u"Restarted installation"), kills);
  EXPECT_EQ(log.count(resuming), kills - 1);
  EXPECT_EQ(log.count("Resuming download: " + server_.baseUrl() + '/' + kLargeArchive), 1);

  // Every part resumes from its part file, so a kill costs at most one
  // part's range fetched again (in practice only what the parts had received
  // but not yet written).
  const qint64 served = largeArchiveBytesServed();
  const qint64 segment = archiveSize / kParts;
  EXPECT_GE(served, archiveSize);
  EXPECT_LE(served, archiveSize + kills * segment);
  std::printf("[ resumed  ] archive %lld bytes, served %lld bytes (%lld again after %d kills, a part is %lld)\n",
              static_cast<long long>(archiveSize), static_cast<long long>(served),
              static_cast<long long>(served - archiveSize), kills, static_cast<long long>(segment));
}

// Killed after the first module's large archive arrived and before its
// unpacking ended, the run resumes by unpacking it: an archive counts as done
// only once unpacked, and one that is whole on disk is not fetched again.
TEST_F(InterruptedInstallation, AKillWhileAnArchiveUnpacksIsMadeGoodOnResume) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  // Written whole, the large file takes a while to unpack.
  constexpr qint64 unpackedSize = 64LL << 20;
  ASSERT_NO_FATAL_FAILURE(addLargeModule(kLargeFileSize, true, unpackedSize - kLargeFileSize));
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const QString served = QStringLiteral("/release/install/bigdata_win32_en.7z");
  const qint64 archiveSize = QFileInfo(wwwDir() + served).size();
  ASSERT_GT(archiveSize, kLargeFileSize);
  // The next archive comes slowly, so the run is still fetching while the
  // large one unpacks and the state file stays.
  ASSERT_NO_FATAL_FAILURE(serve({}, "location = /release/install/kernel_win32_en.7z { limit_rate 64k; }"));

  const QString archive = targetDir() + "bigdata_win32_en.7z";
  const QString unpacked = targetDir() + "modules/bigdata/data/blob.bin";
  // Inside the unpacking: the large file is partly written and the archive,
  // which the unpacking deletes when it ends, is still whole. The run is
  // held still between short slices, so only a slice that covers the whole
  // unpacking misses it: a few tries.
  const auto unpacking = [&] {
    const qint64 written = QFileInfo(unpacked).size();
    if (written == 0) return Moment::Before;
    return QFileInfo(archive).size() == archiveSize && written < unpackedSize ? Moment::Inside : Moment::Past;
  };
  int attempts = 0;
  const Moment killed = killInsideWithin(5, attempts, unpacking);
  ASSERT_EQ(killed, Moment::Inside) << "every kill came after the large archive was unpacked";
  std::printf("[ killed   ] inside the unpacking at try %d, %lld of %lld bytes written\n", attempts,
              static_cast<long long>(QFileInfo(unpacked).size()), static_cast<long long>(unpackedSize));
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));

  // The pace only had to keep the killed run fetching while the large
  // archive unpacked.
  size_t before = 0;
  const RunResult last = rerunOnNewServer(before);
  ASSERT_TRUE(last.finished) << describe(last);
  EXPECT_EQ(last.exitCode, 0) << describe(last);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  EXPECT_EQ(kernelStarts(1).size(), 1);
  for (const AccessLogEntry& r : requestsSince(before)) EXPECT_NE(r.path, served) << "fetched again";
  EXPECT_TRUE(installLog().contains("File already complete: " + archive));
}

// A repair killed in the middle of a download resumes from the update
// folder, where its entries come from, and continues the part files there.
TEST_F(InterruptedInstallation, AResumedRepairFetchesFromTheUpdateFolder) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  const QString big = QStringLiteral("modules/kernel/data/knowledge.bin");
  const QString served = "/release/update/" + big + ".7z";
  ASSERT_NO_FATAL_FAILURE(serve({}, "location = " + served + " { limit_rate 128k; }"));
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);

  ASSERT_TRUE(QFile::remove(targetDir() + big));
  ASSERT_TRUE(QFile::remove(targetDir() + "sdk/readme.txt"));
  const qint64 archiveSize = QFileInfo(wwwDir() + served).size();
  const Moment killed = runAndKillInside([&] {
    if (QFile::exists(targetDir() + big + ".7z") || QFile::exists(targetDir() + big)) return Moment::Past;
    return partBytes(big + ".7z") >= archiveSize / 4 ? Moment::Inside : Moment::Before;
  });
  ASSERT_EQ(killed, Moment::Inside) << "the repaired file's archive was whole before the kill";
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));

  // The pace only had to let the kill land inside the download.
  size_t before = 0;
  const RunResult resumed = rerunOnNewServer(before);
  ASSERT_TRUE(resumed.finished) << describe(resumed);
  EXPECT_EQ(resumed.exitCode, 0) << describe(resumed);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(kernelStarts(2).size(), 2);
  const std::vector<AccessLogEntry> requests = requestsSince(before);
  EXPECT_FALSE(requests.empty());
  for (const AccessLogEntry& r : requests) {
    EXPECT_LT(r.status, 400) << r.path.toStdString();
    if (r.path.endsWith(u".7z")) {
      EXPECT_TRUE(r.path.startsWith(u"/release/update/")) << r.path.toStdString();
    }
  }
  const QString log = installLog();
  EXPECT_EQ(log.count(u"Restarted installation"), 1);
  EXPECT_EQ(log.count("Resuming download: " + server_.baseUrl() + served), 1);
}

// A resumed run never reads the catalogue. When it ends on the report page
// (the server lost an archive meanwhile), "Continue" reads the catalogue and
// fetches what the report named, and only then starts the product.
TEST_F(InterruptedInstallation, ContinueAfterAResumedRunFetchesWhatWasMissing) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  // The animation comes first and slowly: killed during it, no module
  // archive has been started.
  ASSERT_NO_FATAL_FAILURE(serve({}, "location = /release/install/brain.wmv.7z { limit_rate 8k; }"));
  const Moment killed = runAndKillInside([&] {
    if (QFile::exists(targetDir() + "brain.wmv.7z")) return Moment::Past;
    return partBytes("brain.wmv.7z") > 0 ? Moment::Inside : Moment::Before;
  });
  ASSERT_EQ(killed, Moment::Inside) << "the animation was whole before the kill";
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));
  ASSERT_TRUE(QFile::remove(wwwDir() + "release/install/kernel_win32_en.7z"));

  extraInstallerArguments_ << "--continue-on-report=1";
  const size_t before = server_.accessLog().size();
  const RunResult resumed = runInstaller("EN");
  ASSERT_TRUE(resumed.finished) << describe(resumed);
  EXPECT_EQ(resumed.exitCode, 0) << describe(resumed);
  EXPECT_TRUE(resumed.output.contains(u"[page] report")) << describe(resumed);
  EXPECT_TRUE(resumed.output.contains(u"[continue] 1 of 1")) << describe(resumed);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  EXPECT_EQ(kernelStarts(1).size(), 1);
  qsizetype kernelFiles = 0;
  for (const AccessLogEntry& r : requestsSince(before))
    if (r.path.startsWith(u"/release/update/modules/kernel/") && r.path.endsWith(u".7z")) ++kernelFiles;
  EXPECT_GT(kernelFiles, 0);
}

// A pass that ended on the report page (the server went away for longer than
// --reconnect-wait) keeps its state file: the next run, with the server back,
// resumes every range from its part file instead of planning anew, and after
// its exit 0 no part file, record or join file is left in the target.
TEST_F(InterruptedInstallation, ARerunAfterTheReportPageResumesFromThePartFilesAndLeavesNoneBehind) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const QString large = u'/' + QString::fromLatin1(kLargeArchive);
  const qint64 archiveSize = QFileInfo(wwwDir() + kLargeArchive).size();
  ASSERT_NO_FATAL_FAILURE(serve({}, QStringLiteral("location = %1 { limit_rate 512k; }").arg(large)));
  extraInstallerArguments_ << "--reconnect-wait=2";
  const RunResult first = runStoppingServerWhen(server_, [&] { return partBytes() >= archiveSize / 2; });
  ASSERT_TRUE(first.finished) << describe(first);
  ASSERT_EQ(first.exitCode, 2) << describe(first);
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));
  const qint64 held = partBytes();
  ASSERT_GE(held, archiveSize / 2);

  const size_t before = server_.accessLog().size();
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult rerun = runInstaller("EN");
  ASSERT_TRUE(rerun.finished) << describe(rerun);
  EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(leftPartFiles(), QStringList());
  EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
  EXPECT_EQ(installLog().count("Resuming download: " + server_.baseUrl() + large), 1);

  // The rerun fetched the rest of the large archive, not all of it again.
  const std::vector<AccessLogEntry> requests = requestsSince(before);
  const qint64 served = bytesServed(requests, large);
  EXPECT_GE(served, archiveSize - held);
  EXPECT_LE(served, archiveSize - held + (1 << 20));
  // Every archive of the installation, whichever run asked for it.
  qint64 archivesSize = 0;
  for (const QString& path : FetchedArchives(server_.accessLog())) archivesSize += QFileInfo(wwwDir() + path).size();
  qint64 archivesServed = 0;
  for (const AccessLogEntry& r : requests)
    if (r.path.endsWith(u".7z")) archivesServed += r.bytesSent;
  std::printf("[ rerun    ] large archive %lld bytes, %lld in part files after the report page, %lld served "
              "by nginx to the rerun; all archives %lld bytes, %lld served to the rerun\n",
              static_cast<long long>(archiveSize), static_cast<long long>(held), static_cast<long long>(served),
              static_cast<long long>(archivesSize), static_cast<long long>(archivesServed));
}

// What an earlier version of the installer leaves when it is killed: part
// files without a record, and a state file that lists as completed an
// archive it was still unpacking. The part files are resumed as the fixed
// table and the archive unpacked; leftovers that do not check out (other
// bytes in the part files, a damaged archive) are fetched again whole.
TEST_F(InterruptedInstallation, FilesLeftByAnEarlierInstallerAreResumedOrFetchedAgain) {
  // A first installation records the target folder, as the earlier one did.
  ASSERT_NO_FATAL_FAILURE(installSampleProduct());
  QList<QPair<QString, qint64>> toDo;
  for (const QString& path : FetchedArchives(server_.accessLog())) {
    const QString name = path.mid(QStringLiteral("/release/install/").size());
    if (name != u"kernel_win32_en.7z") toDo.append({name, QFileInfo(wwwDir() + path).size()});
  }
  const QString agent = QStringLiteral("agent_win32_en.7z"), kernel = QStringLiteral("kernel_win32_en.7z");
  const QByteArray agentBytes = test::Sandbox::read(wwwDir() + "release/install/" + agent);
  const QByteArray kernelBytes = test::Sandbox::read(wwwDir() + "release/install/" + kernel);
  // The agent's archive is fetched in five ranges, so the earlier installer
  // cut it into five part files of the fixed table.
  const qint64 segment = agentBytes.size() / 5;

  // A resumed run writes to the log the earlier run started.
  const QByteArray log = test::Sandbox::read(targetDir() + "database/logs/installlog.html");
  const struct {
    const char* name;
    bool intact;
  } rows[] = {{"intact leftovers", true}, {"damaged leftovers", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QDir(targetDir()).removeRecursively();
    sandbox_.write("drive/solvane/database/logs/installlog.html", log);
    qint64 held = 0;
    const QByteArray other = QByteArray(agentBytes.size(), 'x');
    for (int i = 0; i < 5; ++i) {
      const QByteArray bytes = (row.intact ? agentBytes : other).mid(i * segment, segment / 2);
      sandbox_.write("drive/solvane/" + agent + ".A0" + QString::number(i), bytes);
      held += bytes.size();
    }
    sandbox_.write("drive/solvane/" + kernel, kernelBytes);
    if (!row.intact) {
      ASSERT_TRUE(FlipByte(targetDir() + kernel));
    }
    sandbox_.write("drive/solvane/install.xml", EarlierStateFile(toDo, {{kernel, kernelBytes.size()}}));

    const size_t before = server_.accessLog().size();
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    expectInstalled(ReadProduct(productDir()), "EN");
    EXPECT_EQ(leftPartFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
    const std::vector<AccessLogEntry> requests = requestsSince(before);
    const qint64 agentSize = agentBytes.size(), kernelSize = kernelBytes.size();
    EXPECT_EQ(bytesServed(requests, "/release/install/" + agent), agentSize - held + (row.intact ? 0 : agentSize));
    EXPECT_EQ(bytesServed(requests, "/release/install/" + kernel), row.intact ? 0 : kernelSize);
    const QString lines = installLog();
    EXPECT_TRUE(lines.contains("Archive " + kernel + " is listed as completed but still lies in the target"));
    EXPECT_TRUE(lines.contains("File " + agent + " was resumed from part files without a record and " +
                             (row.intact ? "checks out." : "does not check out; it is fetched again whole.")));
  }
}

// An empty state file, one cut in half and one whose file entries lost their
// end lines are malformed: nothing of them is resumed, the run says so and
// installs as if there were none.
TEST_F(InterruptedInstallation, AnEmptyOrCutStateFileIsMalformedAndTheRunInstallsAnew) {
  ASSERT_NO_FATAL_FAILURE(installSampleProduct());
  QList<QPair<QString, qint64>> archives;
  for (const QString& path : FetchedArchives(server_.accessLog()))
    archives.append({path.mid(QStringLiteral("/release/install/").size()), QFileInfo(wwwDir() + path).size()});
  const QByteArray whole = EarlierStateFile(archives, {});
  QByteArray withoutEnds = whole;
  withoutEnds.replace("   </file>\r\n", "");
  const struct {
    const char* name;
    QByteArray bytes;
  } rows[] = {{"empty", {}}, {"cut in half", whole.left(whole.size() / 2)}, {"file end lines gone", withoutEnds}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QDir(targetDir()).removeRecursively();
    sandbox_.write("drive/solvane/install.xml", row.bytes);
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(run.output.contains(u"Error on parser install.xml. Please contact support.")) << describe(run);
    expectInstalled(ReadProduct(productDir()), "EN");
    EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
    EXPECT_EQ(installLog().count(u"Restarted installation"), 0);
  }
}

// ---------------------------------------------------------------- unpacked while it arrives

// Archives from 4 MiB on are unpacked while they arrive (--stream-from);
// random bytes stored as they are (level 0) keep publishing quick.
constexpr qint64 kStreamedFileSize = 16LL << 20;
const QString kStreamFrom = QStringLiteral("--stream-from=4M");
const QString kStaging = QStringLiteral(".solvane-staging");

// Bytes of the files below a folder.
qint64 BytesBelow(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

// Killed while the archive is being unpacked into its staging folder and
// still arriving: nothing of it is in the product's folders, and the rerun
// fetches only what the part files lack, unpacks again and installs exactly.
TEST_F(InterruptedInstallation, AKillWhileAnArchiveIsUnpackedAsItArrivesResumesToAnExactInstallation) {
  extraInstallerArguments_ << kStreamFrom;
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule(kStreamedFileSize));
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const QString large = u'/' + QString::fromLatin1(kLargeArchive);
  const qint64 archiveSize = QFileInfo(wwwDir() + kLargeArchive).size();
  ASSERT_GE(archiveSize, kStreamedFileSize);
  // Each connection is held to a pace the unpacking outruns.
  ASSERT_NO_FATAL_FAILURE(serve({}, QStringLiteral("location = %1 { limit_rate 1m; }").arg(large)));

  const QString archive = targetDir() + "bigdata_win32_en.7z";
  const QString placed = targetDir() + "modules/bigdata/data/blob.bin";
  qint64 staged = 0, held = 0;
  const Moment killed = runAndKillInside([&] {
    if (QFile::exists(archive) || QFile::exists(placed)) return Moment::Past;
    staged = BytesBelow(targetDir() + kStaging);
    held = partBytes();
    return staged >= (2 << 20) && held < archiveSize ? Moment::Inside : Moment::Before;
  });
  ASSERT_EQ(killed, Moment::Inside) << "the large archive was whole before its unpacking was under way";
  std::printf("[ killed   ] %lld bytes staged, %lld of %lld bytes of the archive in its part files\n",
              static_cast<long long>(staged), static_cast<long long>(held), static_cast<long long>(archiveSize));
  // (The module's icon is there: the catalogue step puts it down.)
  EXPECT_FALSE(QFileInfo::exists(targetDir() + "modules/bigdata/data")) << "unconfirmed bytes reached the product's folders";
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));

  size_t before = 0;
  const RunResult rerun = rerunOnNewServer(before);
  ASSERT_TRUE(rerun.finished) << describe(rerun);
  EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_FALSE(QFileInfo::exists(targetDir() + kStaging));
  EXPECT_EQ(leftPartFiles(), QStringList());
  const QString log = installLog();
  EXPECT_EQ(log.count("Unconfirmed staged files of "), 1) << log.toStdString();
  EXPECT_EQ(log.count("Archive bigdata_win32_en.7z unpacked while it arrived (in "), 1) << log.toStdString();
  // The rerun asked only for what the part files lacked; a takeover near the
  // end may drop what the connection it cut had on its way.
  const qint64 served = bytesServed(requestsSince(before), large);
  EXPECT_GE(served, archiveSize - held);
  EXPECT_LE(served, archiveSize - held + (2 << 20));
}

// Many small files beside the large one, in a few folders: their move into
// place, one rename each, lasts long enough for a run held still between
// short slices to be caught in it.
constexpr int kSmallFolders = 10;
constexpr int kSmallFilesPerFolder = 100;
constexpr int kSmallFiles = kSmallFolders * kSmallFilesPerFolder;
// The first range of an archive unpacked while it arrives, so its first part
// file (".A00"): its last 64 KiB, where a 7z archive keeps its end header.
constexpr qint64 kHeaderRange = 64 << 10;

// Killed in the fetch of the archive's end header, before anything could be
// unpacked, or once its staged files were confirmed, just then or with half
// or more of them moved into place: the rerun removes the unconfirmed staging
// folder or finishes the move, fetches only what the part files lack (nothing
// once the archive is whole) and installs exactly.
TEST_F(InterruptedInstallation, AKillInTheHeaderFetchOrTheMoveIntoPlaceResumesToAnExactInstallation) {
  extraInstallerArguments_ << kStreamFrom;
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  for (int i = 0; i < kSmallFiles; ++i)
    sandbox_.write(QStringLiteral("product/bigdata/modules/bigdata/data/notes/%1/%2.txt")
                       .arg(i / kSmallFilesPerFolder)
                       .arg(i % kSmallFilesPerFolder),
                   "note " + QByteArray::number(i) + '\n');
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}));
  const QString large = u'/' + QString::fromLatin1(kLargeArchive);
  const qint64 archiveSize = QFileInfo(wwwDir() + kLargeArchive).size();
  ASSERT_GE(archiveSize, kLargeFileSize);

  const QString archive = targetDir() + "bigdata_win32_en.7z";
  const QString stagingRoot = targetDir() + kStaging;
  // The module's data folder appears in the target only with the move (the
  // catalogue step puts down its icon, elsewhere).
  const QString placedData = targetDir() + "modules/bigdata/data";
  const auto stagingFolders = [&] {
    return QDir(stagingRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  // Inside once the staged files are confirmed and some of them, at most
  // `share` of them, are still staged.
  const auto moving = [&](double share) {
    return [&, share] {
      for (const QString& name : stagingFolders()) {
        const QString folder = stagingRoot + u'/' + name;
        if (!QFile::exists(folder + "/.confirmed")) continue;
        const qsizetype left = FilesBelow(folder).size() - 1;
        if (left == 0) return Moment::Past;
        return left <= share * (kSmallFiles + 1) ? Moment::Inside : Moment::Before;
      }
      return QFileInfo::exists(placedData) ? Moment::Past : Moment::Before;
    };
  };
  const struct {
    const char* name;
    // The large archive's pace for the killed run.
    QString pace;
    std::function<Moment()> where;
    // What the rerun logs of the staging folder it found.
    QString recovered;
    // What the rerun may fetch beyond what the part files and the archive
    // lacked: a takeover near the end drops what the connection it cut had
    // on its way.
    qint64 slack;
  } rows[] = {
      {"in the fetch of the end header",
       // The header range takes seconds: nginx sends a connection one
       // second's worth at once, then 16 KiB a second.
       QStringLiteral("location = %1 { limit_rate 16k; }").arg(large),
       [&] {
         const qint64 header = QFileInfo(archive + ".A00").size();
         if (header >= kHeaderRange || BytesBelow(stagingRoot) > 0) return Moment::Past;
         return header > 0 && !stagingFolders().isEmpty() ? Moment::Inside : Moment::Before;
       },
       QStringLiteral("Unconfirmed staged files of "), 2 << 20},
      {"as the staged files were confirmed", {}, moving(1.0), QStringLiteral("Staged files of "), 0},
      {"with half or more of the staged files moved", {}, moving(0.5), QStringLiteral("Staged files of "), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_.stop();
    ASSERT_NO_FATAL_FAILURE(serve({}, row.pace));
    // Only a slice that covers the whole moment misses it: a few tries.
    int attempts = 0;
    const Moment killed = killInsideWithin(5, attempts, row.where);
    ASSERT_EQ(killed, Moment::Inside) << "every kill came after the moment";
    const qint64 held = partBytes() + QFileInfo(archive).size();
    const qsizetype staged = FilesBelow(stagingRoot).size();
    ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));

    size_t before = 0;
    const RunResult rerun = rerunOnNewServer(before);
    ASSERT_TRUE(rerun.finished) << describe(rerun);
    EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
    expectInstalled(ReadProduct(productDir()), "EN");
    EXPECT_FALSE(QFileInfo::exists(stagingRoot));
    EXPECT_EQ(leftPartFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(targetDir() + "install.xml"));
    const QString log = installLog();
    EXPECT_EQ(log.count(row.recovered), 1) << log.toStdString();
    const qint64 served = bytesServed(requestsSince(before), large);
    EXPECT_GE(served, archiveSize - held);
    EXPECT_LE(served, archiveSize - held + row.slack);
    std::printf("[ killed   ] %s at try %d: %lld of %lld bytes of the archive on disk, %lld files staged; "
                "the rerun fetched %lld bytes of it\n",
                row.name, attempts, static_cast<long long>(held), static_cast<long long>(archiveSize),
                static_cast<long long>(staged), static_cast<long long>(served));
  }
}

// A signed channel whose archive unpacks cleanly but is not the one signed:
// what was unpacked while it arrived never reaches the installation, the
// installed file stays as it was, and the archive is fetched again until it
// is given up.
TEST_F(InterruptedInstallation, AnArchiveUnpackedAsItArrivedThatFailsItsDigestLeavesTheInstalledFilesAsTheyWere) {
  const QString keys = makeKeys("keys");
  extraInstallerArguments_ << "--public-key=" + QString::fromLatin1(test::Sandbox::read(keys + "publisher.pub").trimmed())
                           << kStreamFrom;
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(addLargeModule());
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0", "--key", keys + "publisher.key"}));
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);
  EXPECT_EQ(installLog().count("Archive bigdata_win32_en.7z unpacked while it arrived (in "), 1);

  // The installed large file is damaged, so a repair wants it from the
  // update folder, which serves a valid archive of other bytes of the same
  // size under its name.
  const QString blob = QStringLiteral("modules/bigdata/data/blob.bin");
  const QString update = QStringLiteral("release/update/") + blob + ".7z";
  const QByteArray damage(1000, 'x');
  sandbox_.write("drive/solvane/" + blob, damage);
  const QString product = productDir();
  const QByteArray original = test::Sandbox::read(product + "bigdata/" + blob);
  QByteArray otherBytes(kLargeFileSize, '\0');
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(otherBytes.data()), kLargeFileSize / sizeof(quint32));
  sandbox_.write("product/bigdata/" + blob, otherBytes);
  ASSERT_NO_FATAL_FAILURE(publish({"--level", "0"}, root() + "other/"));
  const QByteArray other = test::Sandbox::read(root() + "other/" + update);
  ASSERT_EQ(other.size(), QFileInfo(wwwDir() + update).size());
  ASSERT_NE(other, test::Sandbox::read(wwwDir() + update));
  sandbox_.write("www/" + update, other);
  sandbox_.write("product/bigdata/" + blob, original);

  const RunResult repair = runInstaller("EN");
  ASSERT_TRUE(repair.finished) << describe(repair);
  EXPECT_EQ(repair.exitCode, 2) << describe(repair);
  EXPECT_TRUE(repair.output.contains("NOT FOUND: " + targetDir() + blob)) << describe(repair);
  const QString log = installLog();
  EXPECT_GE(LogLines(log, "Red", "File " + blob + ".7z does not match its signed digest"), 2) << log.toStdString();
  EXPECT_GE(log.count("The unpacking of " + blob + ".7z while it arrived was set aside."), 2) << log.toStdString();
  EXPECT_EQ(test::Sandbox::read(targetDir() + blob), damage);
  EXPECT_FALSE(QFileInfo::exists(targetDir() + kStaging));
  expectNotStarted(1);
}

} // namespace
} // namespace solvane::e2e
