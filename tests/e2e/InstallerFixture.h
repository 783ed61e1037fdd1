#pragma once

#include "e2e/ChildProgram.h"
#include "e2e/NginxServer.h"
#include "e2e/ProductFiles.h"
#include "support/PrivateHome.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace solvane::e2e {

// The built programs and the repository, handed in by the build.
QString SetupProgram();
QString PublishProgram();
QString SourceDir();
// The installer's own version (the project's version).
QString InstallerVersion();

// The archives (".7z") among the requests, each named once.
QSet<QString> FetchedArchives(const std::vector<AccessLogEntry>& requests);

// How many lines of the HTML log begin with the text, in that colour.
qsizetype LogLines(const QString& log, const QString& color, const QString& text);

// One sandbox per test holding the product, the published channel, the drive
// the installer writes to, and everything it would otherwise write into the
// user's account (registry store, desktop, trash, the product's start mark).
// The nginx the test starts is stopped in TearDown, also after a failure.
class InstallerFixture : public ::testing::Test {
protected:
  static constexpr std::chrono::seconds kRunTimeout{120};

  void SetUp() override;
  void TearDown() override;

  QString root() const { return sandbox_.path(); }
  QString productDir() const { return root() + "product/"; }
  QString wwwDir() const { return root() + "www/"; }
  QString driveDir() const { return root() + "drive/"; }
  QString targetDir() const { return driveDir() + "solvane/"; }
  QString markFile() const { return root() + "kernel-started.txt"; }
  QString desktopDir() const { return home_.desktop(); }

  // sample/make-sample.sh into productDir() (a copy of what it made for an
  // earlier test of this build).
  void makeSampleProduct();
  // solvane-publish productDir() into out (wwwDir() by default), asking for
  // the installer's own version and one archive at a time unless the extra
  // arguments say otherwise; the tree is made readable. A channel the tests
  // of this build published before from the same product files and options
  // is copied instead.
  void publish(const QStringList& extra = {}, const QString& out = {});
  // The sample product published, served and installed once in English,
  // for tests that start from an installation.
  void installSampleProduct();
  // A key pair from solvane-publish keygen in root() + name + "/"; returns
  // that folder. Every test of a build gets the same pair for the same name.
  QString makeKeys(const QString& name);
  // Starts nginx on the folder (wwwDir() by default).
  void serve(const QString& folder = {}, const QString& serverDirectives = {});

  QProcessEnvironment installerEnvironment() const;
  QStringList installerArguments(const QString& language) const;
  // One unattended run of the installer (or of a copy of it), bounded in time.
  RunResult runInstaller(const QString& language = QStringLiteral("EN"), const QString& program = {});

  // Runs the installer until `reached` holds (asked every few milliseconds,
  // for at most 60 seconds), holds it still while `server` stops, so the
  // server goes away in the middle of its transfers, and waits for the end.
  // Fails, returning an unfinished result, when the run ended first.
  RunResult runStoppingServerWhen(NginxServer& server, const std::function<bool()>& reached);
  // Some archive's part file in the target has bytes in it.
  bool archiveArriving() const;

  // Every file of the selected modules in that language is in the target,
  // byte for byte, and nothing else is (the log folder aside); the files
  // named in `userChanged` only need to be there.
  void expectInstalled(const Product& product, const QString& language, const QStringList& userChanged = {}) const;
  QStringList installedFiles() const;
  QString installLog() const;
  // Lines the product's kernel wrote, one per start. The installer starts it
  // detached just before it exits, so this waits a little for `expected`.
  QStringList kernelStarts(int expected, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
  // The last run did not go as far as starting the product: its log has no
  // start line (written before the program is started, so nothing needs
  // waiting for) and the kernel wrote no start marks beyond `earlierStarts`.
  void expectNotStarted(int earlierStarts = 0) const;
  // Requests since the given number of log entries.
  std::vector<AccessLogEntry> requestsSince(size_t first) const;

  static std::string describe(const RunResult& run);

  test::Sandbox sandbox_;
  // The installer's home, desktop, Trash and registry store.
  test::PrivateHome home_{sandbox_.path()};
  NginxServer server_;
  // Given to every installer run after the fixture's own options.
  QStringList extraInstallerArguments_;
};

} // namespace solvane::e2e
