// Removal: the menu entry an installation writes runs the installer with
// --remove, which takes off what the installation put there and nothing
// else; a running product program, a running installation or a folder that
// holds no installation stops it before anything goes, and a removal stopped
// at any point finishes when run again.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>
#include <thread>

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

  RunResult runRemoval(const QStringList& extra = {}) {
    return RunProgram(SetupProgram(), QStringList{"--remove", "--headless", "--drive=" + driveDir()} + extra,
                      installerEnvironment(), kRunTimeout, root());
  }

  // Nothing of the installation is left: the target holds `left` (sorted),
  // or is gone when that is empty.
  void expectRemoved(const QStringList& left = {}) {
    if (left.isEmpty())
      EXPECT_FALSE(QFileInfo::exists(targetDir())) << FilesBelow(targetDir()).join(u' ').toStdString();
    else
      EXPECT_EQ(FilesBelow(targetDir()), left);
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
  // The product's own data, which stays without --purge.
  sandbox_.write("drive/solvane/database/settings.ini", "theme=dark\n");
  // The product's files and the installer's log and report.
  const qsizetype installed = FilesBelow(targetDir()).size() - 2;
  ASSERT_GT(installed, 10);
  // The installation itself sent the unselected module's folder there.
  const qsizetype trashedBefore = FilesBelow(trashFiles()).size();

  const RunResult run = runMenuEntry();
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_TRUE(run.output.contains("[message] Solvane was removed.")) << describe(run);
  EXPECT_FALSE(run.output.contains("kept:")) << describe(run);
  const QStringList left{"database/install-record.txt", "database/settings.ini"};
  expectRemoved(left);
  // Every file of the installation is in the trash.
  EXPECT_EQ(FilesBelow(trashFiles()).size(), trashedBefore + installed)
      << FilesBelow(trashFiles()).join(u' ').toStdString();

  // A second removal finds nothing left to do and says so with success;
  // with --purge the product's data goes, and the folder with it.
  for (const QStringList& extra : {QStringList{}, QStringList{"--purge"}}) {
    const RunResult again = runRemoval(extra);
    ASSERT_TRUE(again.finished) << describe(again);
    EXPECT_EQ(again.exitCode, 0) << describe(again);
    expectRemoved(extra.isEmpty() ? left : QStringList{});
  }
}

TEST_F(Removal, NoTrashAndPurgeDeleteEverythingTheFolderIncluded) {
  ASSERT_NO_FATAL_FAILURE(install());
  sandbox_.write("drive/solvane/database/settings.ini", "theme=dark\n");
  const QStringList trashedBefore = FilesBelow(trashFiles());
  const RunResult run = runMenuEntry({"--no-trash", "--purge"});
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectRemoved();
  EXPECT_EQ(FilesBelow(trashFiles()), trashedBefore);
}

// The user's own files, at the top of the target and inside the module
// folders (one named like a part file of an installed file), stay whatever
// the options; the removal names them, and every file it took was one the
// installation put down.
TEST_F(Removal, TheUsersFilesStayAndAreNamed) {
  struct Case {
    const char* name;
    QStringList options;
    const char* kept; // the message's words, in the run's language
  };
  const Case cases[] = {
      {"to the trash", {}, "kept: 3 files that Solvane did not install"},
      {"deleted, with the data", {"--no-trash", "--purge"}, "kept: 3 files that Solvane did not install"},
      {"in Portuguese", {"--no-trash", "--language=PT"}, "mantidos: 3 arquivos que o Solvane não instalou"},
  };
  ASSERT_NO_FATAL_FAILURE(install());
  const QString keep = root() + "installed-copy/";
  ASSERT_EQ(RunProgram("/bin/cp", {"-a", targetDir(), keep}, QProcessEnvironment::systemEnvironment(), kRunTimeout)
                .exitCode,
            0);
  const QStringList userFiles{"modules/kernel/data/knowledge.bin.A00", "modules/kernel/mine/letter.txt", "my-notes.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(targetDir()).removeRecursively();
    ASSERT_EQ(RunProgram("/bin/cp", {"-a", keep, targetDir()}, QProcessEnvironment::systemEnvironment(), kRunTimeout)
                  .exitCode,
              0);
    for (const QString& file : userFiles) sandbox_.write("drive/solvane/" + file, "the user's " + file.toUtf8());
    const QStringList before = FilesBelow(targetDir());
    const qsizetype trashedBefore = FilesBelow(trashFiles()).size();

    const RunResult run = runRemoval(c.options);
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.kept))) << describe(run);
    EXPECT_TRUE(run.output.contains(targetDir())) << describe(run);
    // What stays: the user's files byte for byte, and the record that still
    // names the folder.
    EXPECT_EQ(FilesBelow(targetDir()), QStringList{"database/install-record.txt"} + userFiles);
    for (const QString& file : userFiles)
      EXPECT_EQ(test::Sandbox::read(targetDir() + file), "the user's " + file.toUtf8()) << file.toStdString();
    // What went: only files the modules' file lists name, and the
    // installer's own log (the product wrote nothing into database/).
    const QMap<QString, QString> listed = ExpectedInstallation(ReadProduct(productDir()), "EN");
    for (const QString& file : before) {
      if (QFileInfo::exists(targetDir() + file)) continue;
      EXPECT_TRUE(listed.contains(file) || file == u"database/logs/installlog.html")
          << "removed, but not the installation's: " << file.toStdString();
    }
    const bool trashed = c.options.isEmpty();
    EXPECT_EQ(FilesBelow(trashFiles()).size() > trashedBefore, trashed);
  }
}

// A repair records every file of the installed modules' file lists, also
// those it did not need to fetch: an installation whose record was lost is
// removable whole again after one repair.
TEST_F(Removal, ARepairRecordsEveryFileOfTheModulesFileLists) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_TRUE(QFile::remove(targetDir() + "database/install-record.txt"));
  const RunResult refused = runRemoval({"--no-trash"});
  ASSERT_TRUE(refused.finished) << describe(refused);
  EXPECT_EQ(refused.exitCode, 1) << describe(refused);

  const size_t before = server_.accessLog().size();
  const RunResult repair = runInstaller("EN");
  ASSERT_TRUE(repair.finished && repair.exitCode == 0) << describe(repair);
  EXPECT_TRUE(FetchedArchives(requestsSince(before)).isEmpty()) << "the repair had nothing to fetch";

  const RunResult run = runRemoval({"--no-trash"});
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_FALSE(run.output.contains("kept:")) << describe(run);
  expectRemoved();
}

// A folder that holds no installation of this installer (the registry store
// names the wrong one, or the drive given holds another program) is named
// and left exactly as it is, with exit code 1.
TEST_F(Removal, AFolderWithoutAnInstallationIsNamedAndNotTouched) {
  ASSERT_NO_FATAL_FAILURE(install());
  const QString foreign = root() + "elsewhere/solvane/";
  sandbox_.write("elsewhere/solvane/photos/holiday.jpg", "a photo");
  sandbox_.write("elsewhere/solvane/modules/kernel/bin/win32/kernel.exe", "someone else's");
  sandbox_.write("elsewhere/solvane/install.xml", "<install/>");
  sandbox_.write("elsewhere/solvane/database/logs/installlog.html", "<html>another program's log");
  struct Case {
    const char* name;
    QStringList options;
  };
  const Case cases[] = {
      {"the registry store names it", {}},
      {"the drive given holds it", {"--drive=" + root() + "elsewhere/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings store(registryDir() + "HKEY_CURRENT_USER.ini", QSettings::IniFormat);
    store.setValue("software/solvane/=path", foreign);
    store.sync();
    const QMap<QString, QString> listing = TreeListing(foreign);
    const QMap<QString, QString> installed = TreeListing(targetDir());
    const RunResult run = RunProgram(SetupProgram(), QStringList{"--remove", "--headless", "--no-trash"} + c.options,
                                     installerEnvironment(), kRunTimeout, root());
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.output.contains(foreign + " holds no installation of Solvane")) << describe(run);
    EXPECT_FALSE(run.output.contains("Solvane was removed")) << describe(run);
    EXPECT_TRUE(TreeListing(foreign) == listing);
    EXPECT_TRUE(TreeListing(targetDir()) == installed);
    EXPECT_EQ(targetPathInRegistry(), foreign);
    EXPECT_TRUE(QFile::exists(desktopDir() + "Solvane.desktop"));
    EXPECT_TRUE(QFile::exists(menuEntry()));
  }
}

// A removal started while an installation works on the same target is
// refused at once and takes nothing; the installation then ends whole.
TEST_F(Removal, ARunningInstallationOnTheTargetRefusesTheRemoval) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  ASSERT_NO_FATAL_FAILURE(serve());
  ChildProgram installation(SetupProgram(), installerEnvironment());
  ASSERT_TRUE(installation.start(installerArguments("EN"), root()));
  // Held still once its state file is written: it holds the target's lock
  // and is mid-way, whatever the machine's speed.
  QElapsedTimer waited;
  waited.start();
  while (!QFile::exists(targetDir() + "install.xml") && installation.running() && waited.elapsed() < 60'000)
    installation.waitForExit(std::chrono::milliseconds(5));
  ASSERT_TRUE(QFile::exists(targetDir() + "install.xml"));
  ASSERT_EQ(::kill(pid_t(installation.pid()), SIGSTOP), 0);
  // The stop arrives after kill returns: wait until the process is stopped.
  const auto stopped = [&installation] {
    const QByteArray stat = test::Sandbox::read(QString("/proc/%1/stat").arg(installation.pid()));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "T";
  };
  for (int i = 0; i < 2000 && !stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stopped());
  const QMap<QString, QString> during = TreeListing(targetDir());

  const RunResult run = runRemoval({"--no-trash", "--purge"});
  const QMap<QString, QString> after = TreeListing(targetDir());
  ::kill(pid_t(installation.pid()), SIGCONT);
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains("An installation is running in " + targetDir())) << describe(run);
  EXPECT_TRUE(after == during);

  const RunResult installed = installation.finish(kRunTimeout);
  ASSERT_TRUE(installed.finished) << describe(installed);
  EXPECT_EQ(installed.exitCode, 0) << describe(installed);
  expectInstalled(ReadProduct(productDir()), "EN");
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
    expectRemoved();
  }
  EXPECT_FALSE(desktopEntry.isEmpty());
}

} // namespace
} // namespace solvane::e2e
