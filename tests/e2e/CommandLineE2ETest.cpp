// The installer's command line against a real nginx: the usage text and the
// refusals end the run before a single request, and a relative drive is
// installed into as the absolute folder it names.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace solvane::e2e {
namespace {

class CommandLine : public InstallerFixture {};

TEST_F(CommandLine, HelpAndRefusedOptionsEndBeforeAnyRequest) {
  ASSERT_TRUE(QDir().mkpath(wwwDir()));
  ASSERT_NO_FATAL_FAILURE(serve());
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* shown;  // in the output
  };
  const Case cases[] = {
      {{"--help"}, 0, "--continue-on-report=N"},
      {{"-h"}, 0, "SOLVANE_PUBLIC_KEY"},
      {{"beta", "-h"}, 0, "Exit codes"},
      {{"--drvie=/x"}, 1, "unknown option --drvie"},
      {{"--frobnicate"}, 1, "unknown option --frobnicate"},
      {{"--language", "XX"}, 1, "option --language"},
      {{"--continue-on-report", "abc"}, 1, "option --continue-on-report"},
      {{"--drive"}, 1, "option --drive needs a value"},
  };
  for (const Case& c : cases) {
    const RunResult run =
        RunProgram(SetupProgram(), installerArguments("EN") + c.arguments, installerEnvironment(), kRunTimeout, root());
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << "\n" << describe(run);
    EXPECT_TRUE(run.output.contains(QLatin1String(c.shown))) << c.shown << "\n" << describe(run);
    EXPECT_FALSE(run.output.contains(u"[page]")) << describe(run);
  }
  EXPECT_TRUE(server_.accessLog().empty());
  EXPECT_FALSE(QFile::exists(targetDir()));
  EXPECT_TRUE(QDir(root() + "registry").isEmpty());
}

TEST_F(CommandLine, ARelativeDriveIsInstalledIntoAsTheAbsoluteFolder) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  // The installer runs in root(), so "drive" names driveDir().
  extraInstallerArguments_ << "--drive" << "drive";
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(kernelStarts(1).size(), 1);

  // What outlives the run names the target in full.
  const QString desktopEntry = QString::fromUtf8(test::Sandbox::read(desktopDir() + "Solvane.desktop"));
  EXPECT_TRUE(desktopEntry.contains("Path=" + targetDir())) << desktopEntry.toStdString();
  QString registry;
  QDirIterator it(root() + "registry", QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) registry += QString::fromUtf8(test::Sandbox::read(it.next()));
  EXPECT_TRUE(registry.contains(targetDir())) << registry.toStdString();
}

} // namespace
} // namespace solvane::e2e
