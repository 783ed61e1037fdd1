/*
 * Gives each end-to-end test a product, a published channel, a server and an isolated environment
 * in which the real installer runs as a child process. A test makes the product, publishes it,
 * serves the channel and then runs the installer, in that order, because each step reads what the
 * one before left below root(). Costly results (sample, channels, keys) come from folder caches
 * when everything they follow from can be hashed, and are otherwise made in place. The checks
 * afterwards read the target folder, the installer's log, the server's access log and the mark
 * file.
 */
#include "e2e/InstallerFixture.h"

#include "e2e/SharedFolderCache.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>

namespace solvane::e2e {
namespace {

// Bounds the sample script, the publisher and the key generator. Runs of the installer have their
// own limit, kRunTimeout.
constexpr auto kToolTimeout = std::chrono::seconds(180);

const QFileDevice::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Folders and files readable by everyone, as a web server's workers need.
void OpenForReading(const QString& folder) {
  QFile::setPermissions(folder, kOpenFolder);
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // A folder gets the fixed mode, while a file keeps its own bits and only gains reading for
    // group and others: 0600 becomes 0644 and 0755 stays 0755, so programs remain executable.
    const QFileInfo info(path);
    QFile::setPermissions(path, info.isDir() ? kOpenFolder : info.permissions() | QFile::ReadGroup | QFile::ReadOther);
  }
}

// The assertion leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop as well. The file is closed before anything runs it, since Linux refuses to execute a file
// that is still open for writing.
void WriteExecutable(const QString& path, const QByteArray& script) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(script);
  file.close();
  file.setPermissions(kOpenFolder);
}

// The day a signed catalogue's default expiry counts from.
QDate PublishingDay() { return QDateTime::currentDateTimeUtc().date(); }

QString CacheRoot() { return QStringLiteral(SOLVANE_E2E_CACHE_DIR) + u'/'; }

// The sample product follows from its script, its manifest and the tools the
// script runs. Without openssl its noise comes from /dev/urandom, so then it
// is made anew for every test.
std::optional<QByteArray> SampleGeneration() {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const char* file : {"sample/make-sample.sh", "sample/product.ini"})
    AddField(hash, test::Sandbox::read(SourceDir() + QString::fromLatin1(file)));
  AddProgramStamp(hash, openssl);
  // Unlike openssl, an ffmpeg that is not found does not rule out the cache: its path is then
  // simply empty.
  AddProgramStamp(hash, QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
  return hash.result().toHex();
}

// A channel follows from the product's tree, the publisher's options and the
// publisher itself, as long as OUT_DIR holds nothing yet (a republish keeps
// what is there, and a signed catalogue's sequence follows the one it finds)
// and the options name no file or folder of the test but the signing key. A
// signed channel also follows from the key's files (the key and the rotations
// beside it) and, through its expiry, from the publishing day.
std::optional<QByteArray> ChannelKey(const QStringList& options, const QString& product, const QString& out) {
  // Options whose value is plain text, so that hashing the text is enough. An option outside this
  // list, such as "--offline" with its folder, gives no key, and the channel is published without
  // the cache.
  static const QStringList kValued{"--version", "--level",  "--jobs",    "--maintenance",
                                   "--reason",  "--channel", "--sequence", "--expires"};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Each round takes one option and, where it has one, its value. For --quiet --version 1.2.3
  // --jobs 1, the rounds start at indexes 0, 1 and 3. The order counts too: the same options in
  // another order give another key, which costs one more publishing but never a wrong channel.
  for (qsizetype i = 0; i < options.size(); ++i) {
    AddField(hash, options[i].toUtf8());
    if (options[i] == u"--quiet") continue;
    // The key's content is hashed, not its path. A "--key" with nothing after it falls through to
    // the check below, which returns no key.
    if (options[i] == u"--key" && i + 1 < options.size()) {
      const QString key = options[++i];
      if (!QFileInfo(key).isFile()) return std::nullopt;
      AddField(hash, test::Sandbox::read(key));
      const QString rotations = QFileInfo(key).absolutePath() + "/publisher.rotation";
      // The two prefixes keep an empty rotations file apart from a missing one.
      AddField(hash, QFileInfo::exists(rotations) ? "rotations " + test::Sandbox::read(rotations) : "no rotations");
      AddField(hash, PublishingDay().toString(Qt::ISODate).toUtf8());
      continue;
    }
    // The index moves on to the value only when the option is a known one, and an option that ends
    // the list without its value gives no key.
    if (!kValued.contains(options[i]) || ++i >= options.size()) return std::nullopt;
    AddField(hash, options[i].toUtf8());
  }
  const QDir outDir(out);
  if (outDir.exists() && !outDir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    return std::nullopt;
  if (!AddTree(hash, product)) return std::nullopt;
  return hash.result().toHex();
}

QByteArray PublisherGeneration() {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  AddProgramStamp(hash, PublishProgram());
  return hash.result().toHex();
}

} // namespace

QString SetupProgram() { return QStringLiteral(SOLVANE_E2E_SETUP); }
QString PublishProgram() { return QStringLiteral(SOLVANE_E2E_PUBLISH); }
QString SourceDir() { return QStringLiteral(SOLVANE_E2E_SOURCE_DIR) + u'/'; }
QString InstallerVersion() { return QStringLiteral(SOLVANE_E2E_VERSION); }

// Repeated requests for one path count once, and the status is not looked at: an archive that was
// answered with 404 is in the set as well.
QSet<QString> FetchedArchives(const std::vector<AccessLogEntry>& requests) {
  QSet<QString> paths;
  for (const AccessLogEntry& r : requests)
    if (r.path.endsWith(u".7z")) paths.insert(r.path);
  return paths;
}

// Counts entries such as color="Red">10:15 - text. Since [^<]* cannot cross a tag, colour and text
// must belong to the same entry. The text is escaped, so the dots of "Loading..." are literal, and
// it need only begin the message: whatever follows it is ignored.
qsizetype LogLines(const QString& log, const QString& color, const QString& text) {
  const QRegularExpression line(QStringLiteral("color=\"%1\">[^<]* - %2").arg(color, QRegularExpression::escape(text)));
  return log.count(line);
}

void InstallerFixture::SetUp() {
  OpenForReading(root());
  for (const QString& folder : {driveDir(), root() + "bin"}) QDir().mkpath(folder);
  ASSERT_TRUE(QFile::exists(home_.configHome() + "user-dirs.dirs"));
  // The installer may elevate a program (pkexec) and add firewall rules
  // (firewalld or ufw when active). In a test neither may reach the machine:
  // these stand-ins run the program directly and report no active firewall.
  ASSERT_NO_FATAL_FAILURE(WriteExecutable(root() + "bin/pkexec", "#!/bin/sh\nexec \"$@\"\n"));
  ASSERT_NO_FATAL_FAILURE(WriteExecutable(root() + "bin/firewall-cmd", "#!/bin/sh\necho 'not running'\nexit 252\n"));
  ASSERT_NO_FATAL_FAILURE(WriteExecutable(root() + "bin/ufw", "#!/bin/sh\necho 'Status: inactive'\n"));
}

// Also runs after a test that has stopped the server itself, as the offline one does.
void InstallerFixture::TearDown() { server_.stop(); }

void InstallerFixture::makeSampleProduct() {
  const auto make = [](const QString& folder, QString* error) {
    const RunResult run = RunProgram("/bin/sh", {SourceDir() + "sample/make-sample.sh", folder},
                                     QProcessEnvironment::systemEnvironment(), kToolTimeout);
    if (run.finished && run.exitCode == 0) return SharedFolderCache::Made::Keep;
    *error = QString::fromStdString(describe(run));
    return SharedFolderCache::Made::Failed;
  };
  QString error;
  const std::optional<QByteArray> generation = SampleGeneration();
  // Without a generation the script writes straight into productDir() and nothing is kept for
  // other tests.
  const bool made = generation ? SharedFolderCache(CacheRoot() + "sample", *generation)
                                     .copyInto("product", productDir(), make, &error)
                               : make(productDir(), &error) != SharedFolderCache::Made::Failed;
  ASSERT_TRUE(made) << error.toStdString();
}

void InstallerFixture::publish(const QStringList& extra, const QString& out) {
  // Defaults are added only where the test gives no value of its own, so "--version" and "--jobs"
  // are not passed twice because of them.
  QStringList options{"--quiet"};
  if (!extra.contains(QStringLiteral("--version"))) options << "--version" << InstallerVersion();
  // One archive at a time: the tests keep every core busy already, and
  // archives packed at once cost about twice the processor time in all.
  if (!extra.contains(QStringLiteral("--jobs"))) options << "--jobs" << "1";
  options << extra;
  const QString target = out.isEmpty() ? wwwDir() : out;
  const auto publishInto = [&](const QString& folder, QString* error) {
    const QDate day = PublishingDay();
    const RunResult run = RunProgram(PublishProgram(), options + QStringList{productDir(), folder},
                                     QProcessEnvironment::systemEnvironment(), kToolTimeout);
    if (!(run.finished && run.exitCode == 0)) {
      *error = QString::fromStdString(describe(run));
      return SharedFolderCache::Made::Failed;
    }
    // Published across midnight, the expiry may follow either day.
    return day == PublishingDay() ? SharedFolderCache::Made::Keep : SharedFolderCache::Made::UseOnce;
  };
  QString error;
  // Worked out before publishing, because a key needs the target folder to be still empty. A
  // second publish into the same folder therefore gets none and runs the publisher on what is
  // there.
  const std::optional<QByteArray> key = ChannelKey(options, productDir(), target);
  const bool published = key ? SharedFolderCache(CacheRoot() + "channels", PublisherGeneration())
                                   .copyInto(*key, target, publishInto, &error)
                             : publishInto(target, &error) != SharedFolderCache::Made::Failed;
  ASSERT_TRUE(published) << error.toStdString();
  // SetUp() could open only what existed then; the channel's files are new.
  OpenForReading(root());
}

// Returns the folder with its closing slash, so tests append "publisher.key" directly. A function
// that returns a value cannot use ASSERT, so a failure is recorded and the test goes on with the
// path.
QString InstallerFixture::makeKeys(const QString& name) {
  const QString folder = root() + name + u'/';
  // One key pair per name for the tests of a build: a test that needs
  // another key names another folder.
  const auto keygen = [](const QString& into, QString* error) {
    const RunResult run =
        RunProgram(PublishProgram(), {"keygen", into}, QProcessEnvironment::systemEnvironment(), kToolTimeout);
    if (run.finished && run.exitCode == 0) return SharedFolderCache::Made::Keep;
    *error = QString::fromStdString(describe(run));
    return SharedFolderCache::Made::Failed;
  };
  QString error;
  EXPECT_TRUE(SharedFolderCache(CacheRoot() + "keys", PublisherGeneration())
                  .copyInto(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex(), folder,
                            keygen, &error))
      << error.toStdString();
  return folder;
}

void InstallerFixture::serve(const QString& folder, const QString& serverDirectives) {
  ASSERT_TRUE(server_.start(folder.isEmpty() ? wwwDir() : folder, root() + "nginx", serverDirectives))
      << server_.error().toStdString();
}

QProcessEnvironment InstallerFixture::installerEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Settings of the machine running the tests would otherwise leak in: a proxy would stand between
  // installer and server, and a CA bundle could change whether the test authority is trusted.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "DISPLAY", "WAYLAND_DISPLAY", "SOLVANE_SERVER", "SOLVANE_DRIVE", "SOLVANE_PROBE_URL",
                           "SOLVANE_INSTALLER_URL", "SOLVANE_PUBLIC_KEY", "SOLVANE_CA_FILE", "SSL_CERT_FILE",
                           "CURL_CA_BUNDLE"})
    env.remove(QString::fromLatin1(name));
  env.insert("no_proxy", "127.0.0.1,localhost");
  home_.applyTo(env);
  env.insert("SOLVANE_KERNEL_MARK", markFile());
  env.insert("PATH", root() + "bin:" + env.value("PATH", "/usr/bin:/bin"));
  return env;
}

// Reads the server's address at the time of the call, so serve() has to come first even for a test
// that stops the server before the run.
QStringList InstallerFixture::installerArguments(const QString& language) const {
  return QStringList{"--headless", "--server=" + server_.baseUrl(), "--drive=" + driveDir(), "--language=" + language} +
         extraInstallerArguments_;
}

RunResult InstallerFixture::runInstaller(const QString& language, const QString& program) {
  return RunProgram(program.isEmpty() ? SetupProgram() : program, installerArguments(language),
                    installerEnvironment(), kRunTimeout, root());
}

QStringList InstallerFixture::installedFiles() const {
  QStringList files = FilesBelow(targetDir());
  // The log and the installation's record are the installer's, not the product's.
  files.removeIf([](const QString& path) {
    return path.startsWith(u"database/logs/") || path == u"database/install-record.txt";
  });
  return files;
}

// Compares whole lists, so a surplus file fails as much as a missing one. A path in userChanged is
// excused from the content check only; the file must still be there.
void InstallerFixture::expectInstalled(const Product& product, const QString& language,
                                       const QStringList& userChanged) const {
  const QMap<QString, QString> expected = ExpectedInstallation(product, language);
  // With nothing expected, an empty target folder would pass every check below.
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(installedFiles(), expected.keys());
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    if (userChanged.contains(it.key())) continue;
    EXPECT_TRUE(SameContent(targetDir() + it.key(), it.value()))
        << "differs from the product: " << it.key().toStdString();
  }
}

QString InstallerFixture::installLog() const {
  return QString::fromUtf8(test::Sandbox::read(targetDir() + "database/logs/installlog.html"));
}

// Returns as soon as enough lines are there, or with whatever there is when the wait runs out,
// leaving the verdict to the caller. The file gathers the starts of all runs until a test removes
// it: after an installation and a repair the count is 2.
QStringList InstallerFixture::kernelStarts(int expected, std::chrono::milliseconds wait) const {
  const auto lines = [&] {
    return QString::fromUtf8(test::Sandbox::read(markFile())).split(u'\n', Qt::SkipEmptyParts);
  };
  test::waitFor([&] { return lines().size() >= expected; }, wait);
  return lines();
}

void InstallerFixture::installSampleProduct() {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  const RunResult first = runInstaller("EN");
  ASSERT_TRUE(first.finished && first.exitCode == 0) << describe(first);
}

// Stops the server at a chosen moment of a run. When that moment is not met, the failure is
// recorded here and an empty result returned, so callers need no message of their own.
RunResult InstallerFixture::runStoppingServerWhen(NginxServer& server, const std::function<bool()>& reached) {
  ChildProgram installer(SetupProgram(), installerEnvironment());
  if (!installer.start(installerArguments("EN"), root())) {
    ADD_FAILURE() << "the installer did not start";
    return {};
  }
  QDeadlineTimer deadline(std::chrono::seconds(60));
  bool hit = false;
  // The condition is tested first, then the deadline; waiting up to 5 ms for the exit also paces
  // the polling.
  while (!(hit = reached()) && !deadline.hasExpired() && !installer.waitForExit(std::chrono::milliseconds(5))) {
  }
  // Checked before the hit, since the condition may have come true just as the run ended, when
  // stopping the server would test nothing.
  if (!installer.running()) {
    ADD_FAILURE() << "the installer ended before the server was to stop\n"
                  << describe(installer.finish(std::chrono::seconds(1)));
    return {};
  }
  if (!hit) {
    ADD_FAILURE() << "the run did not get to the point where the server was to stop in time";
    return {};
  }
  // Held still, the installer cannot finish the download between the moment being seen and the
  // server being gone.
  if (!installer.hold()) {
    ADD_FAILURE() << "the installer could not be held still";
    return {};
  }
  server.stop();
  installer.release();
  return installer.finish(kRunTimeout);
}

// True once a part file directly in the target folder, such as sdk_win32_en.7z.A01, has bytes in
// it. One that is created but still empty does not count.
bool InstallerFixture::archiveArriving() const {
  for (const QFileInfo& part : QDir(targetDir()).entryInfoList({"*.7z.A0*"}, QDir::Files))
    if (part.size() > 0) return true;
  return false;
}

// The log must show no start at all, while earlierStarts allows for lines that previous runs left
// in the mark file. That file is read at once, without waiting.
void InstallerFixture::expectNotStarted(int earlierStarts) const {
  const QString log = installLog();
  EXPECT_EQ(LogLines(log, "Blue", "Loading Solvane...") + LogLines(log, "Blue", "Installing Dictation..."), 0)
      << "the run went as far as starting the product";
  EXPECT_LE(kernelStarts(0, std::chrono::milliseconds(0)).size(), earlierStarts) << "the product was started";
}

std::vector<AccessLogEntry> InstallerFixture::requestsSince(size_t first) const {
  std::vector<AccessLogEntry> all = server_.accessLog();
  // The bound keeps the range valid when fewer entries exist than were counted before: first 7 of
  // 5 entries gives an empty list.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
}

std::string InstallerFixture::describe(const RunResult& run) {
  // The output is filled in last, so a "%1" inside it is not taken for a placeholder.
  return QStringLiteral("finished %1, crashed %2, exit code %3, output:\n%4")
      .arg(run.finished)
      .arg(run.crashed)
      .arg(run.exitCode)
      .arg(run.output)
      .toStdString();
}

} // namespace solvane::e2e
