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
    QString environment = {};  // NAME=value, set for this run
  };
  const QString missing = root() + "missing.pem";
  const Case cases[] = {
      {{"--help"}, 0, "--continue-on-report=N"},
      {{"-h"}, 0, "SOLVANE_PUBLIC_KEY"},
      {{"beta", "-h"}, 0, "Exit codes"},
      {{"--drvie=/x"}, 1, "unknown option --drvie"},
      {{"--frobnicate"}, 1, "unknown option --frobnicate"},
      {{"--language", "XX"}, 1, "option --language"},
      {{"--continue-on-report", "abc"}, 1, "option --continue-on-report"},
      {{"--drive"}, 1, "option --drive needs a value"},
      // Found out before the run, not after it has installed.
      {{"--report-json=/nonexistent-dir/r.json"}, 1, "option --report-json: cannot write /nonexistent-dir/r.json"},
      {{"--report-json", root()}, 1, "option --report-json: cannot write"},
      // Options of the removal do not quietly install, nor is a second channel ignored.
      {{"--purge"}, 1, "option --purge works only with --remove"},
      {{"--no-trash"}, 1, "option --no-trash works only with --remove"},
      {{"release", "extra"}, 1, "unexpected argument \"extra\""},
      // A certificate file that cannot be used is named as the setting it came from.
      {{"--ca-file", missing}, 1, "option --ca-file: cannot read"},
      {{"--ca-file", SourceDir() + "README.md"}, 1, "holds no PEM certificate"},
      {{}, 1, "environment variable SSL_CERT_FILE: cannot read", "SSL_CERT_FILE=" + missing},
      {{}, 1, "environment variable CURL_CA_BUNDLE: cannot read", "CURL_CA_BUNDLE=" + missing},
  };
  for (const Case& c : cases) {
    QProcessEnvironment env = installerEnvironment();
    if (!c.environment.isEmpty()) env.insert(c.environment.section(u'=', 0, 0), c.environment.section(u'=', 1));
    const RunResult run = RunProgram(SetupProgram(), installerArguments("EN") + c.arguments, env, kRunTimeout, root());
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
