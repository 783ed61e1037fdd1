// What the publisher warns about without refusing: languages some installed
// modules lack, a product without the programs the installer starts, and a
// channel version newer than the publisher's own build.
#include "PublishFixture.h"

#include "support/Sandbox.h"
#include "tools/publish/ProductWarnings.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

// Every file executable unless named in `plain`.
ModulePlan Module(const char* name, const QStringList& languages, bool selected, const QStringList& paths,
                  const QStringList& plain = {}) {
  ModulePlan m;
  m.def.name = QString::fromLatin1(name);
  m.def.languages = languages;
  m.def.selected = selected;
  // Only the path and the last flag differ between files; the two fields in the middle get the
  // same filler. With `plain` = {kernel}, the kernel file gets false and the others true.
  for (const QString& path : paths) m.files.append({path, QString(), 1, !plain.contains(path)});
  return m;
}

// The plans are built in memory, so the rules are checked without a product on disk or a run of
// the publisher. The next test covers the command line.
TEST(PublishWarningsTest, NamesWhatAnInstallationWouldMiss) {
  const QStringList all{"EN", "PT", "ES"};
  // The expected texts below spell both paths out, so a change to either function fails these
  // cases until the texts follow.
  const QString kernel = StartedProgramPath();
  const QString desktop = DesktopProgramPath();
  struct Case {
    const char* what;
    QList<ModulePlan> modules;
    // `version` is what the channel asks for and `own` is the build's version. Cases that are not
    // about versions leave `own` empty and expect no version warning, even with version 1.0.0.0.
    QString version, own;
    QStringList expected;  // fragments, one warning each, in order
    // The default lets a case that isn't about folders leave this out.
    QStringList folders = {};  // the product folder's folders
  };
  // Two cases need a closer look. 2.2027.1.1 counts as newer than 2.2026.12.22 because 2027
  // against 2026 decides before 1 against 12 is reached. In the folder case agent is unselected
  // but still named by a module, so of agent, extras and kernel only extras is reported.
  const Case cases[] = {
      {"a complete product", {Module("kernel", all, true, {kernel, desktop}), Module("agent", all, true, {"a"})},
       "2.0.0.0", "2.0.0.0", {}},
      {"an unselected module may lack a language",
       {Module("kernel", all, true, {kernel, desktop}), Module("extras", {"EN"}, false, {"x"})}, "1.0.0.0", "",
       {}},
      {"one module lacks PT and ES",
       {Module("kernel", all, true, {kernel, desktop}), Module("agent", {"EN"}, true, {"a"})}, "1.0.0.0", "",
       {"PT is published for some modules only: an installation in PT leaves out agent",
        "ES is published for some modules only: an installation in ES leaves out agent"}},
      {"an English-only channel",
       {Module("kernel", {"EN"}, true, {kernel, desktop}), Module("agent", {"EN"}, true, {"a"})}, "1.0.0.0", "",
       {"no installed module is published in PT: the installer refuses to install in PT",
        "no installed module is published in ES: the installer refuses to install in ES"}},
      {"programs that are not executable",
       {Module("kernel", all, true, {kernel, desktop}, {kernel, desktop})}, "1.0.0.0", "",
       {"modules/kernel/bin/win32/kernel.exe of module kernel is not executable",
        "solvane.exe of module kernel is not executable"}},
      {"a folder no module names",
       {Module("kernel", all, true, {kernel, desktop}), Module("agent", all, false, {"a"})}, "1.0.0.0", "",
       {"the folder extras/ is no module of product.ini: nothing of it is published"},
       {"agent", "extras", "kernel"}},
      {"no programs", {Module("agent", all, true, {"a"})}, "1.0.0.0", "",
       {"no module holds modules/kernel/bin/win32/kernel.exe", "no module holds solvane.exe"}},
      {"a version newer than this build", {Module("kernel", all, true, {kernel, desktop})}, "2.2027.1.1",
       "2.2026.12.22", {"installer version 2.2027.1.1, newer than this build (2.2026.12.22)"}},
      {"an older version", {Module("kernel", all, true, {kernel, desktop})}, "2.2026.1.1", "2.2026.12.22", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList warnings = ProductWarnings(c.modules, c.version, c.own, c.folders);
    // This has to be an ASSERT: the loop below runs over the warnings and indexes `expected` with
    // the same number, so one warning too many would read past its end. It also catches warnings
    // nobody expected.
    ASSERT_EQ(warnings.size(), c.expected.size()) << warnings.join(u'\n').toStdString();
    for (qsizetype i = 0; i < warnings.size(); ++i)
      EXPECT_TRUE(warnings[i].contains(c.expected[i])) << warnings[i].toStdString();
  }
}

struct PublisherOutput {
  // Stays -1 unless the program ends normally, so a check for 0 fails after a timeout or a crash
  // as well.
  int exitCode = -1;
  QString out, err;
};

// Blocks for up to two minutes. QProcess buffers both streams meanwhile, so they can be read in
// one go at the end.
PublisherOutput Publisher(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(SOLVANE_PUBLISH_EXE), arguments);
  PublisherOutput run;
  // Also false when the program could not be started, so a wrong path ends in this branch too.
  if (!process.waitForFinished(120000)) {
    process.kill();
    // Gives the killed child time to end before the QProcess is destroyed.
    process.waitForFinished(5000);
    // ASSERT macros need a function returning void; this records the failure and still returns a
    // result to the caller.
    ADD_FAILURE() << "solvane-publish did not finish";
    return run;
  }
  // exitCode() means something only after a normal exit, so a crash is mapped to -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// The command line prints the warnings on standard error, also with --quiet,
// and still publishes; --help says what the installer expects.
TEST(PublishWarningsTest, CommandLineWarnsAndHelpExplains) {
  Sandbox box;
  WriteSmallProduct(box.file(QStringLiteral("product/")));
  CutTheLargeFile(box.file(QStringLiteral("product/")));
  QString manifest = SmallProductManifest();
  // Depends on the fixture's manifest holding exactly this text. If it doesn't, replace() changes
  // nothing and the version warning expected below is missing. The new number must stay above the
  // build's own version.
  manifest.replace(QStringLiteral("version = 3.1.4.1"), QStringLiteral("version = 9.0.0.0"));
  box.write(QStringLiteral("product/product.ini"), manifest.toUtf8());
  const PublisherOutput run = Publisher({box.file(QStringLiteral("product")), box.file(QStringLiteral("out")), QStringLiteral("--quiet")});
  // Warnings must not change the exit code.
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  for (const char* fragment : {"solvane-publish: warning: no module holds solvane.exe",
                               "solvane-publish: warning: the channel asks for installer version 9.0.0.0, newer than "
                               "this build"})
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(fragment))) << run.err.toStdString();
  // Guards against false alarms: the fixture lacks only one of the two programs, and a folder that
  // belongs to the product must not be reported.
  EXPECT_FALSE(run.err.contains(QStringLiteral("kernel.exe"))) << "the fixture's kernel holds it";
  EXPECT_FALSE(run.err.contains(QStringLiteral("folder"))) << "the animation's folder is no module folder";
  EXPECT_TRUE(QFileInfo::exists(box.file(QStringLiteral("out/release/install/idxmodules.xml"))));

  // A folder the manifest does not name, and a core program without its execute bit.
  box.write(QStringLiteral("product/bonus/readme.txt"), "not published");
  // The started program's path is relative to the installation, so below the module's folder it
  // appears in full: product/kernel/modules/kernel/bin/win32/kernel.exe.
  const QString kernel = box.file(QStringLiteral("product/kernel/") + StartedProgramPath());
  // setPermissions replaces the whole set, so leaving out the Exe flags is what removes the
  // execute bit.
  ASSERT_TRUE(QFile::setPermissions(kernel, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  // Publishes into the same output folder again, so this run also covers a folder that already
  // holds a release.
  const PublisherOutput again = Publisher({box.file(QStringLiteral("product")), box.file(QStringLiteral("out")), QStringLiteral("--quiet")});
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  for (const char* fragment :
       {"solvane-publish: warning: the folder bonus/ is no module of product.ini: nothing of it is published",
        "solvane-publish: warning: modules/kernel/bin/win32/kernel.exe of module kernel is not executable (no execute "
        "bit): the installer cannot start it, and every installation ends with exit code 6"})
    EXPECT_TRUE(again.err.contains(QString::fromLatin1(fragment))) << again.err.toStdString();

  // Help needs no folders, and its text is expected on standard output, not on standard error like
  // the warnings.
  const PublisherOutput help = Publisher({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* fragment :
       {"modules/kernel/bin/win32/kernel.exe", "the program the installer starts", "solvane.exe",
        "the program the desktop entry points to", "required", "modules/<name>/images/icon.png",
        "sdk/images/icon.png", "every language the module lists needs its caption.XX", "info.XX",
        "the installer version clients compare with their own", "true or false, nothing else", "EN, PT and/or ES"})
    EXPECT_TRUE(help.out.contains(QString::fromLatin1(fragment))) << fragment;
}

} // namespace
} // namespace solvane::test
