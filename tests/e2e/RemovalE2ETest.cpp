// Removal: the menu entry an installation writes runs the installer with
// --remove, which takes off what the installation put there; a running
// product program stops it before anything goes, and a removal stopped at
// any point finishes when run again.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace solvane::e2e {
namespace {

class Removal : public InstallerFixture {
protected:
  QString menuEntry() const { return root() + "data/applications/solvane-remove.desktop"; }
  QString trashFiles() const { return root() + "data/Trash/files/"; }
  QString registryDir() const { return root() + "registry/"; }

  void install() {
    ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
    ASSERT_NO_FATAL_FAILURE(publish());
    ASSERT_NO_FATAL_FAILURE(serve());
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished && run.exitCode == 0) << describe(run);
    ASSERT_TRUE(QFile::exists(menuEntry()));
    ASSERT_TRUE(QFile::exists(desktopDir() + "Solvane.desktop"));
    ASSERT_EQ(targetPathInRegistry(), targetDir());
  }

  // The program and arguments of the menu entry's Exec line (quoted
  // arguments, as the installation writes them).
  QStringList menuCommand() const {
    const QString entry = QString::fromUtf8(test::Sandbox::read(menuEntry()));
    EXPECT_TRUE(entry.contains("\nName=Remove Solvane\n")) << entry.toStdString();
    static const QRegularExpression exec(QStringLiteral("\nExec=(.*)\n"));
    static const QRegularExpression argument(QStringLiteral("\"((?:[^\"\\\\]|\\\\\\\\.)*)\""));
    QStringList command;
    auto it = argument.globalMatch(exec.match(entry).captured(1));
    while (it.hasNext()) command << it.next().captured(1).replace("\\\\\\\\", "\\\\");
    return command;
  }

  RunResult runMenuEntry(const QStringList& extra = {}) {
    QStringList command = menuCommand();
    EXPECT_GE(command.size(), 2);
    if (command.isEmpty()) return {};
    const QString program = command.takeFirst();
    return RunProgram(program, command << "--headless" << extra, installerEnvironment(), kRunTimeout, root());
  }

  QString targetPathInRegistry() const {
    QSettings store(registryDir() + "HKEY_CURRENT_USER.ini", QSettings::IniFormat);
    for (const QString& key : store.allKeys())
      if (key == "software/solvane/=path") return store.value(key).toString();
    return {};
  }

  // Nothing of the installation is left outside database/.
  void expectRemoved(bool databaseKept) {
    if (databaseKept) {
      EXPECT_EQ(QDir(targetDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"database"});
      EXPECT_TRUE(QFile::exists(targetDir() + "database/logs/installlog.html"));
    } else {
      EXPECT_FALSE(QFileInfo::exists(targetDir()));
    }
    EXPECT_FALSE(QFile::exists(desktopDir() + "Solvane.desktop"));
    EXPECT_FALSE(QFile::exists(menuEntry()));
    EXPECT_TRUE(targetPathInRegistry().isEmpty());
    for (const QString& file : QDir(registryDir()).entryList(QDir::Files)) {
      const QString text = QString::fromUtf8(test::Sandbox::read(registryDir() + file));
      EXPECT_FALSE(text.contains("Tokens")) << file.toStdString() << ": " << text.toStdString();
      EXPECT_FALSE(text.contains(targetDir())) << file.toStdString() << ": " << text.toStdString();
    }
  }
};

TEST_F(Removal, TheMenuEntryRemovesTheProductToTheTrashKeepsTheDatabaseAndRunsAgainCleanly) {
  ASSERT_NO_FATAL_FAILURE(install());
  const QStringList installed = installedFiles();
  ASSERT_FALSE(installed.isEmpty());
  // The installation itself sent the unselected module's folder there.
  const qsizetype trashedBefore = FilesBelow(trashFiles()).size();

  const RunResult run = runMenuEntry();
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_TRUE(run.output.contains("[message] Solvane was removed.")) << describe(run);
  expectRemoved(true);
  // Every file of the installation is in the trash.
  EXPECT_EQ(FilesBelow(trashFiles()).size(), trashedBefore + installed.size())
      << FilesBelow(trashFiles()).join(u' ').toStdString();

  // A second removal finds nothing left to do and says so with success.
  const RunResult again = RunProgram(SetupProgram(), {"--remove", "--headless", "--drive=" + driveDir()},
                                     installerEnvironment(), kRunTimeout, root());
  ASSERT_TRUE(again.finished) << describe(again);
  EXPECT_EQ(again.exitCode, 0) << describe(again);
  expectRemoved(true);
}

TEST_F(Removal, NoTrashAndPurgeDeleteEverythingTheFolderIncluded) {
  ASSERT_NO_FATAL_FAILURE(install());
  const QStringList trashedBefore = FilesBelow(trashFiles());
  const RunResult run = runMenuEntry({"--no-trash", "--purge"});
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectRemoved(false);
  EXPECT_EQ(FilesBelow(trashFiles()), trashedBefore);
}

TEST_F(Removal, ARunningProductProgramIsNamedAndNothingIsRemoved) {
  ASSERT_NO_FATAL_FAILURE(install());
  // A program of the product, running from the target folder.
  const QString program = targetDir() + "modules/kernel/bin/helper";
  ASSERT_TRUE(QFile::copy("/bin/sleep", program));
  ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
  // The product's files, without database/ (the log notes the run).
  const auto productListing = [this] {
    QMap<QString, QString> listing = TreeListing(targetDir());
    listing.removeIf([](const auto& entry) { return entry.key().startsWith(u"database/"); });
    return listing;
  };
  const QMap<QString, QString> before = productListing();
  ASSERT_TRUE(before.contains("modules/kernel/bin/helper"));
  ChildProgram helper(program, QProcessEnvironment::systemEnvironment());
  ASSERT_TRUE(helper.start({"120"}));

  const RunResult run = runMenuEntry();
  helper.killNow();
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 2) << describe(run);
  EXPECT_TRUE(run.output.contains("[page] report")) << describe(run);
  EXPECT_TRUE(run.output.contains(program)) << describe(run);
  EXPECT_TRUE(productListing() == before);
  EXPECT_TRUE(QFile::exists(desktopDir() + "Solvane.desktop"));
  EXPECT_TRUE(QFile::exists(menuEntry()));
  EXPECT_EQ(targetPathInRegistry(), targetDir());
}

// A removal stopped at each point between its steps leaves what the steps
// before it took away; the menu entry's command then finishes the work.
TEST_F(Removal, ARemovalStoppedAtAnyPointFinishesWhenRunAgain) {
  struct Case {
    const char* stoppedAfter;
    int topLevelGone; // of the target's entries (database/ aside), in name order; -1: all
    bool registryGone;
  };
  const Case cases[] = {
      {"the desktop entry", 0, false},
      {"part of the files", 2, false},
      {"all the files", -1, false},
      {"the registry value", -1, true},
  };
  ASSERT_NO_FATAL_FAILURE(install());
  const QString keep = root() + "installed-copy/";
  ASSERT_TRUE(QDir().rename(targetDir(), keep));
  const QString registryCopy = root() + "registry-copy/";
  ASSERT_TRUE(QDir().rename(registryDir(), registryCopy));
  const QByteArray desktopEntry = test::Sandbox::read(desktopDir() + "Solvane.desktop");
  const QByteArray menu = test::Sandbox::read(menuEntry());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.stoppedAfter);
    // The installation as it was, then the steps up to the stop.
    QDir(targetDir()).removeRecursively();
    QDir(registryDir()).removeRecursively();
    ASSERT_EQ(RunProgram("/bin/cp", {"-a", keep, targetDir()}, QProcessEnvironment::systemEnvironment(),
                         kRunTimeout)
                  .exitCode,
              0);
    ASSERT_EQ(RunProgram("/bin/cp", {"-a", registryCopy, registryDir()}, QProcessEnvironment::systemEnvironment(),
                         kRunTimeout)
                  .exitCode,
              0);
    sandbox_.write("data/applications/solvane-remove.desktop", menu);
    QFile::remove(desktopDir() + "Solvane.desktop");
    QStringList entries = QDir(targetDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    entries.removeAll("database");
    const int gone = c.topLevelGone < 0 ? int(entries.size()) : c.topLevelGone;
    ASSERT_LT(gone, int(entries.size()) + 1);
    for (int i = 0; i < gone; ++i) {
      const QString path = targetDir() + entries[i];
      if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
      else
        QFile::remove(path);
    }
    if (c.registryGone) QDir(registryDir()).removeRecursively();

    const RunResult run = runMenuEntry();
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    expectRemoved(true);
  }
  EXPECT_FALSE(desktopEntry.isEmpty());
}

} // namespace
} // namespace solvane::e2e
