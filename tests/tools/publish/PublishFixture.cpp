/*
 * Makes a small product on disk, publishes it, and reads the result back through the installer's
 * own catalogue, plan and archive reader. SmallProductFiles, SmallProductAnimation and
 * SmallProductManifest describe the product in memory; WriteSmallProduct writes them out, and
 * FilesFor selects from the same description what a test should expect. Because the larger
 * contents are generated from fixed seeds, expectation and disk agree without shared state.
 * ReadCatalog and PlanRepair work offline on a local folder. Exceptions from publishing and
 * unpacking become GoogleTest failures, and the calling test goes on.
 */
#include "PublishFixture.h"

#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"
#include "extract/SevenZipReader.h"
#include "support/FakeServices.h"
#include "util/AppError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace solvane::test {
namespace {

const QString kVoices = QStringLiteral("modules/agent/voices/");

// The installer's window, reduced to what the catalogue and the plan ask.
class QuietHost : public FakeServices<CatalogHost> {
public:
  // Each phrase reads as its bare key, so a failure message names the phrase that was used.
  QuietHost() { phrases.pattern = "%1"; }
  QStringList boxes;
  // What went wrong: the red log lines, then the message boxes.
  QStringList messages() const { return log.in("Red") + boxes; }
  void SetStatus(const QString&) override {}
  void ShowMessageBox(const QString& text) override { boxes.append(text); }
  bool Aborted() const override { return false; }
};

// Offline, nothing is fetched.
class NoFetcher : public Fetcher {
public:
  QString GetUrlText(const QString& address) override { throw AppError(QStringLiteral("offline: ") + address); }
  bool DownloadToFile(const QString&, const QString&) override { return false; }
  QString HttpGetText(const QString& address) override { throw AppError(QStringLiteral("offline: ") + address); }
};

// Collects what a plan queues. PlanRepair hands out extract alone.
class Lists : public PlanTarget {
public:
  TFiles small, large, extract;
  TFiles& SmallFilesToDownload() override { return small; }
  TFiles& LargeFilesToDownload() override { return large; }
  TFiles& ToExtract() override { return extract; }
  void SetTotal(qint64) override {}
};

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// The standard fixes the output of mt19937 for a given seed, so equal arguments give equal bytes
// on each call and platform. A shorter size with the same seed gives a prefix of the longer one.
QByteArray PseudoRandom(qsizetype size, quint32 seed) {
  std::mt19937 generator(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Each entry is module, path, bytes, executable flag and languages, where an empty language list
// means the file goes to every language. The languages of the two voices must agree with the
// only.EN and only.PT lines of the manifest.
QList<FixtureFile> SmallProductFiles() {
  return {
      {QStringLiteral("kernel"), QStringLiteral("modules/kernel/bin/win32/kernel.exe"),
       "#!/bin/sh\necho kernel started\n", true, {}},
      {QStringLiteral("kernel"), QStringLiteral("modules/kernel/data/memory.db"), "user data\n", false, {}},
      {QStringLiteral("kernel"), QStringLiteral("modules/kernel/data/knowledge.bin"), PseudoRandom(1100000, 1), false, {}},
      {QStringLiteral("kernel"), QStringLiteral("modules/kernel/empty.txt"), QByteArray(), false, {}},
      {QStringLiteral("agent"), QStringLiteral("modules/agent/images/icon.png"), "agent icon", false, {}},
      {QStringLiteral("agent"), kVoices + QStringLiteral("common/speech/components/vautov5_sapi5.dll"),
       PseudoRandom(3000, 2), false, {}},
      {QStringLiteral("agent"), kVoices + QStringLiteral("languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat"),
       PseudoRandom(5000, 3), false, {QStringLiteral("EN")}},
      {QStringLiteral("agent"), kVoices + QStringLiteral("languages/ptb/speech/components/synth_raquel_full_vssq5_f22.dat"),
       PseudoRandom(5000, 4), false, {QStringLiteral("PT")}},
      {QStringLiteral("liora"), QStringLiteral("modules/agent/characters/liora/icon.png"), "liora icon", false, {}},
      {QStringLiteral("liora"), QStringLiteral("modules/agent/characters/liora/liora.chr"), PseudoRandom(4000, 5), false, {}},
      {QStringLiteral("sdk"), QStringLiteral("sdk/images/icon.png"), "sdk icon", false, {}},
      {QStringLiteral("sdk"), QStringLiteral("sdk/include/solvane.h"), "int solvane(void);\n", false, {}},
      {QStringLiteral("extras"), QStringLiteral("modules/extras/images/icon.png"), "extras icon", false, {}},
      {QStringLiteral("extras"), QStringLiteral("modules/extras/readme.txt"), "extras\n", false, {}},
  };
}

QByteArray SmallProductAnimation() { return PseudoRandom(20000, 6); }

// The modules agent, liora and sdk have no selected line, yet the repair test expects them to be
// selected; extras switches itself off. PublishAnimationEntryTest replaces the kernel's group and
// selected lines by their exact text, so those two have to stay together.
QString SmallProductManifest() {
  return Text(R"(# fixture
[product]
version = 3.1.4.1
animation = video/brain.wmv

[module kernel]
group = core
selected = true
installation = true
platforms = win32
caption.EN = Kernel
caption.PT = Núcleo
caption.ES = Núcleo
info.EN = The <b>core</b>.
info.PT = O <b>núcleo</b>.
info.ES = El <b>núcleo</b>.
db = modules/kernel/data/memory.db

[module agent]
group = agent
dependences = kernel
caption.EN = Agent
caption.PT = Agente
caption.ES = Agente
info.EN = Voices & speech; 100% = fine
info.PT = Vozes
info.ES = Voces
only.EN = modules/agent/voices/languages/enu/
only.PT = modules/agent/voices/languages/ptb/

[module liora]
group = Avatars
caption.EN = Liora
caption.PT = Liora
caption.ES = Liora
info.EN = Character
info.PT = Personagem
info.ES = Personaje

[module sdk]
group = developer
caption.EN = SDK
caption.PT = SDK
caption.ES = SDK
info.EN = Kit
info.PT = Kit
info.ES = Kit

[module extras]
group = extras
languages = EN,PT
selected = false
caption.EN = Extras
caption.PT = Extras
info.EN = More
info.PT = Mais
)");
}

void WriteSmallProduct(const QString& root) {
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
  };
  write(root + QStringLiteral("product.ini"), SmallProductManifest().toUtf8());
  write(root + QStringLiteral("video/brain.wmv"), SmallProductAnimation());
  for (const FixtureFile& f : SmallProductFiles()) {
    // The module's name comes before the path, as in kernel/modules/kernel/empty.txt; the archives
    // hold only the part after it.
    const QString path = root + f.module + u'/' + f.path;
    write(path, f.bytes);
    // The hex digits are Qt's flags for owner, user, group and others, so on Unix 0x7755 stands
    // for mode 755 and 0x6644 for 644.
    QFile::setPermissions(path, f.executable ? QFileDevice::Permissions(0x7755) : QFileDevice::Permissions(0x6644));
  }
}

void CutTheLargeFile(const QString& root) {
  QFile f(root + QStringLiteral("kernel/modules/kernel/data/knowledge.bin"));
  // Needs WriteSmallProduct to have run: opening for writing would create a missing file and hide
  // a wrong path.
  ASSERT_TRUE(f.exists()) << f.fileName().toStdString();
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << f.fileName().toStdString();
  // The same seed as in SmallProductFiles makes this the first 1000 of the original 1100000 bytes,
  // a real cut.
  f.write(PseudoRandom(1000, 1));
}

QList<FixtureFile> FilesFor(const QString& module, const QString& language) {
  QList<FixtureFile> files;
  for (const FixtureFile& f : SmallProductFiles())
    if (f.module == module && (f.languages.isEmpty() || f.languages.contains(language))) files.append(f);
  // The file list test compares by index, so this order is part of what it expects.
  std::sort(files.begin(), files.end(), [](const FixtureFile& a, const FixtureFile& b) { return a.path < b.path; });
  return files;
}

PublishReport PublishOrFail(const QString& product, const QString& out, const QString& media, int jobs) {
  PublishOptions options;
  options.productDir = product;
  options.outDir = out;
  options.mediaDir = media;
  options.jobs = jobs;
  try {
    return Publish(options);
  } catch (const std::exception& e) {
    // ADD_FAILURE because a function with a return value cannot use the fatal ASSERT macros; the
    // caller goes on with an empty report.
    ADD_FAILURE() << "publish failed: " << e.what();
    return {};
  }
}

QStringList ListFiles(const QString& root) {
  QStringList files;
  const QDir base(root);
  // Hidden and system files are included so that strays show up. Folders are left out, so an empty
  // one goes unnoticed.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(base.relativeFilePath(it.next()));
  // QDirIterator promises no order, and callers compare with sorted lists.
  files.sort();
  return files;
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Md5Upper(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

void Unpack(const QString& archive, const QString& folder) {
  try {
    SevenZipReader reader;
    reader.Open(archive);
    reader.ExtractAll(folder);
    reader.Close();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "cannot unpack " << archive.toStdString() << ": " << e.what();
  }
}

TModules ReadCatalog(const QString& baseDir, const QString& targetDir, const QString& language) {
  QuietHost host;
  NoFetcher fetcher;
  ModuleCatalog catalog(host, fetcher, CatalogSettings{baseDir, targetDir, language, false, {}, {}});
  TModules modules;
  EXPECT_TRUE(catalog.LoadModuleList(modules)) << host.messages().join(u'\n').toStdString();
  return modules;
}

TFiles PlanRepair(const QString& baseDir, const QString& targetDir, const TModules& modules, const QString& language) {
  QuietHost host;
  NoFetcher fetcher;
  Lists lists;
  DownloadPlan plan(host, fetcher, lists, CatalogSettings{baseDir, targetDir, language, false, {}, {}}, {}, 2);
  plan.BuildFileList(modules);
  // host has gathered the red log lines and message boxes of the call above, so a plan that
  // complained fails the test even if its queue looks right.
  EXPECT_TRUE(host.messages().isEmpty()) << host.messages().join(u'\n').toStdString();
  return lists.extract;
}

} // namespace solvane::test
