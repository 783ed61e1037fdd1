// The removal's order and its refusals, over a recording firewall and a
// private home: what the record lets it take and what stays, what stays when
// a step fails, and what a running product program or a folder without a
// record protects.
#include "removal/ProductRemoval.h"

#include "integration/DesktopShortcut.h"
#include "integration/RecordingFirewall.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "removal/InstallRecord.h"
#include "support/PrivateHome.h"
#include "support/QStringPrinter.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"

#include <QDirIterator>

#include <functional>

#include <gtest/gtest.h>

namespace solvane {
namespace {

struct RecordingHost final : RemovalHost {
  void Log(const QString& Msg, LogColor color) override {
    log.Log(Msg, color);
    if (onLog) onLog(Msg);
  }
  void Step(int done, int, const QString& caption) override { steps << QString::number(done) + ' ' + caption; }
  bool Logged(const QString& part) const { return Text().contains(part); }
  QString Text() const { return log.entries().join(u'\n'); }
  test::RecordingLog log;
  QStringList steps;
  std::function<void(const QString&)> onLog;
};

// Every file and link below `folder`, relative, sorted.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(folder.size());
  files.sort();
  return files;
}

class ProductRemovalTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.valid());
    target = sandbox.path() + "drive/solvane/";
    install({"modules/kernel/kernel.bin", "modules/kernel/bin/kernel.exe"});
    sandbox.write("drive/solvane/database/settings.ini", "product data");
    WriteRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path", target);
    CreateRemovalMenuEntry("/opt/setup/solvane-setup", {"--remove", "--drive=" + sandbox.path() + "drive/"});
    CreateDesktopShortcut(Desktop(), target + "solvane.exe", target);
    firewall.added.append(FirewallPortEntry{"Solvane", kFirewallProtocolTcp, 8000, kFirewallScopeAll, true});
    record.AddPort(target, "8000/tcp");
  }

  // Puts the files down and records them as an archive would.
  void install(const QStringList& files) {
    for (const QString& file : files) sandbox.write("drive/solvane/" + file, "installed");
    record.AddItems(target, files);
  }

  bool RegistryKnowsTarget() const {
    return ReadRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path") == target;
  }
  QString MenuEntry() const { return ApplicationsFolder() + RemovalMenuEntryFileName(); }
  static QString Desktop() {
    const QString folder = GetSpecialFolder(SpecialFolder::Desktop);
    QDir().mkpath(folder);
    return folder;
  }
  RemovalResult remove(bool purge = false) {
    RemovalOptions options;
    options.Trash = false;
    options.Purge = purge;
    return ProductRemoval(host, firewall, options).Run(target, {"/usr/bin/bash"});
  }

  test::ScopedHome home;
  test::Sandbox sandbox;
  QString target;
  InstallRecordWriter record;
  test::RecordingFirewall firewall;
  RecordingHost host;
};

TEST_F(ProductRemovalTest, RemovesEveryPartAndKeepsTheDatabase) {
  const RemovalResult result = remove();
  EXPECT_TRUE(result.Removed()) << result.left.join(u'\n').toStdString();
  EXPECT_TRUE(firewall.added.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(target + "modules"));
  EXPECT_TRUE(QFileInfo::exists(target + "database/settings.ini"));
  // The product's data stays, and with it the record that names the folder.
  EXPECT_TRUE(ReadInstallRecord(target).has_value());
  EXPECT_TRUE(result.kept.isEmpty());
  EXPECT_FALSE(RegistryKnowsTarget());
  EXPECT_FALSE(QFileInfo::exists(MenuEntry()));
  EXPECT_FALSE(QFileInfo::exists(Desktop() + DesktopShortcutFileName()));
  EXPECT_EQ(host.steps.size(), 6);

  // Run again with Purge, the data goes, then the record and the folder.
  EXPECT_TRUE(remove(true).Removed());
  EXPECT_FALSE(QFileInfo::exists(target));
}

// What of a target folder goes: the recorded items, the installer's own files
// (state file, log, report, the downloads with their part files) and the
// folders that end up empty; with Purge database/ too. Nothing else, and
// every other file is named as kept.
TEST_F(ProductRemovalTest, TakesWhatTheInstallerPutDownAndNamesWhatItKept) {
  install({"modules/agent/agent.ini", "sdk/readme.txt"});
  record.AddDownloads(target, {"kernel_win32_en.7z", "modules/agent/voice.dat.7z"});
  record.AddItems(target, {"modules/empty/"});
  const QStringList ownFiles{"install.xml",
                             "database/logs/installlog.html",
                             "database/logs/report.html",
                             "kernel_win32_en.7z.A00",
                             "kernel_win32_en.7z.A013",
                             "kernel_win32_en.7z.A063",
                             "kernel_win32_en.7z.A0100",
                             "kernel_win32_en.7z.A0127",
                             "kernel_win32_en.7z.AVL",
                             "kernel_win32_en.7z.join",
                             "modules/agent/voice.dat.7z",
                             "modules/agent/voice.dat.7z.A01"};
  const QStringList userFiles{"my-notes.txt",
                              "modules/kernel/mine/letter.txt",
                              "modules/kernel/kernel.bin.bak",
                              "other.7z.A00",
                              "kernel_win32_en.7z.A0128",
                              "kernel_win32_en.7z.A0200",
                              "kernel_win32_en.7z.A001",
                              "modules/agent/agent.ini.A00",
                              "sdk/readme.txt.join"};
  for (const QString& file : ownFiles + userFiles) sandbox.write("drive/solvane/" + file, "x");
  sandbox.write("drive/solvane/database/logs/kernel.log", "product data");
  QDir().mkpath(target + "modules/empty");
  QDir().mkpath(target + "modules/user-empty");

  struct Case {
    bool purge;
    QStringList left;
  };
  const Case cases[] = {
      {false, QStringList{"database/install-record.txt", "database/logs/kernel.log", "database/settings.ini"} +
                  userFiles},
      {true, QStringList{"database/install-record.txt"} + userFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purge ? "purge" : "no purge");
    const RemovalResult result = remove(c.purge);
    EXPECT_TRUE(result.Removed()) << result.left.join(u'\n').toStdString();
    QStringList left = c.left;
    left.sort();
    EXPECT_EQ(FilesBelow(target), left);
    QStringList kept = userFiles;
    kept.sort();
    QStringList reported = result.kept;
    reported.sort();
    EXPECT_EQ(reported, kept);
    EXPECT_FALSE(QFileInfo::exists(target + "modules/empty"));
    EXPECT_TRUE(QFileInfo::exists(target + "modules/user-empty"));
    EXPECT_EQ(QFileInfo::exists(target + "database/logs"), !c.purge);
  }
}

// A folder found to hold only installed files may get one of the user's
// before its turn comes; deleting it whole would take that file too.
TEST_F(ProductRemovalTest, AFileTheUserAddsWhileTheRemovalRunsStays) {
  sandbox.write("drive/solvane/install.xml", "state");
  host.onLog = [this](const QString& line) {
    if (line == "Deleted: " + target + "install.xml") sandbox.write("drive/solvane/modules/kernel/bin/mine.txt", "the user's");
  };
  const RemovalResult result = remove();
  EXPECT_TRUE(result.Removed()) << result.left.join(u'\n').toStdString();
  EXPECT_EQ(FilesBelow(target + "modules/"), QStringList{"kernel/bin/mine.txt"});
  EXPECT_FALSE(QFileInfo::exists(target + "install.xml"));
}

TEST_F(ProductRemovalTest, AFolderWithoutARecordIsNotTouched) {
  struct Case {
    const char* name;
    QByteArray record; // empty: none
  };
  const Case cases[] = {
      {"no record", {}},
      {"a damaged first line", "Solvane Setup installation recor\nfile modules/kernel/kernel.bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(target + kInstallRecordFile);
    if (!c.record.isEmpty()) sandbox.write("drive/solvane/database/install-record.txt", c.record);
    const QStringList before = FilesBelow(target);
    const RemovalResult result = remove(true);
    EXPECT_TRUE(result.notInstalled);
    EXPECT_FALSE(result.Removed());
    EXPECT_EQ(FilesBelow(target), before);
    EXPECT_TRUE(RegistryKnowsTarget());
    EXPECT_TRUE(QFileInfo::exists(MenuEntry()));
    EXPECT_EQ(firewall.removals, 0);
    EXPECT_TRUE(host.steps.isEmpty());
    EXPECT_TRUE(host.Logged(target + " holds no installation of Solvane")) << host.Text().toStdString();
  }
}

// A record is only a list of names: none of them reaches outside the target
// folder, through ".." or through a link the user put in.
TEST_F(ProductRemovalTest, NothingOutsideTheTargetGoesWhateverTheRecordSays) {
  const QString outside = sandbox.write("outside/agent.ini", "the user's");
  sandbox.write("outside/kernel.bin", "the user's");
  ASSERT_TRUE(QFile::link(sandbox.path() + "outside", target + "modules/agent"));
  QFile file(target + kInstallRecordFile);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("file ../../outside/kernel.bin\nfile /" + sandbox.path().toUtf8() + "outside/kernel.bin\n"
             "file modules/agent/agent.ini\nfolder modules/agent\n");
  file.close();

  const RemovalResult result = remove(true);
  EXPECT_TRUE(result.Removed()) << result.left.join(u'\n').toStdString();
  EXPECT_EQ(FilesBelow(sandbox.path() + "outside/"), (QStringList{"agent.ini", "kernel.bin"}));
  EXPECT_EQ(test::Sandbox::read(outside), "the user's");
  EXPECT_EQ(result.kept, QStringList{"modules/agent"});
  EXPECT_TRUE(host.Logged("2 unusable lines")) << host.Text().toStdString();
}

TEST_F(ProductRemovalTest, APortTheInstallationDidNotOpenStaysOpen) {
  QFile::remove(target + kInstallRecordFile);
  record.AddItems(target, {"modules/kernel/kernel.bin"});
  EXPECT_TRUE(remove().Removed());
  EXPECT_EQ(firewall.removals, 0);
  EXPECT_EQ(firewall.added.size(), 1);
}

// Only the values the installation wrote go (its Path and the signed
// channels' records beside it); the key goes when it is empty. While Path
// names another installation, the channel records are that one's too.
TEST_F(ProductRemovalTest, TheRegistryLosesOnlyTheInstallationsValues) {
  const QString key = QStringLiteral("\\SOFTWARE\\Solvane");
  const QStringList channelValues{"ChannelSequence:release:0123456789abcdef", "ChannelKey:release:0123456789abcdef",
                                  "ChannelSequence:beta/2:fedcba9876543210"};
  // Names the installer does not write, however close.
  const QStringList otherValues{"Theme", "ChannelSequence", "Channel:release", "MyChannelKey:release:0123"};
  struct Case {
    const char* name;
    QString path;      // the Path value before the removal; empty: none
    bool otherValues;  // values the installer did not write in the key
    bool installerValuesStay;
    bool keyStays;
  };
  const Case cases[] = {
      {"this installation's values alone", target, false, false, false},
      {"beside values of the product's", target, true, false, true},
      {"channel records without a Path", {}, false, false, false},
      {"another installation's values", sandbox.path() + "other/solvane/", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install({"modules/kernel/kernel.bin"});
    DeleteRegistryValue(RegistryRoot::CurrentUser, key, "Path");
    if (!c.path.isEmpty()) WriteRegistryString(RegistryRoot::CurrentUser, key, "Path", c.path);
    for (const QString& value : channelValues) WriteRegistryString(RegistryRoot::CurrentUser, key, value, "1");
    if (c.otherValues)
      for (const QString& value : otherValues) WriteRegistryString(RegistryRoot::CurrentUser, key, value, "dark");
    EXPECT_TRUE(remove().Removed());
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, "Path").has_value(),
              c.installerValuesStay && !c.path.isEmpty());
    for (const QString& value : channelValues) {
      EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, value).has_value(), c.installerValuesStay)
          << value.toStdString();
    }
    EXPECT_EQ(RegistryKeyExists(RegistryRoot::CurrentUser, key), c.keyStays);
    for (const QString& value : c.otherValues ? otherValues : QStringList()) {
      EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, value), QString("dark")) << value.toStdString();
    }
    DeleteRegistryKey(RegistryRoot::CurrentUser, key);
  }
}

// The desktop and menu entries an installation in another folder wrote
// since are that installation's.
TEST_F(ProductRemovalTest, EntriesOfAnotherInstallationStay) {
  const QString other = sandbox.path() + "other drive/solvane/";
  CreateRemovalMenuEntry("/opt/setup/solvane-setup", {"--remove", "--drive=" + sandbox.path() + "other drive/"});
  CreateDesktopShortcut(Desktop(), other + "solvane.exe", other);
  EXPECT_TRUE(remove().Removed());
  EXPECT_TRUE(QFileInfo::exists(MenuEntry()));
  EXPECT_TRUE(QFileInfo::exists(Desktop() + DesktopShortcutFileName()));
  EXPECT_FALSE(QFileInfo::exists(target + "modules"));

  // This installation's own go.
  install({"modules/kernel/kernel.bin"});
  CreateRemovalMenuEntry("/opt/setup/solvane-setup", {"--remove", "--drive=" + sandbox.path() + "drive/"});
  CreateDesktopShortcut(Desktop(), target + "solvane.exe", target);
  EXPECT_TRUE(remove().Removed());
  EXPECT_FALSE(QFileInfo::exists(MenuEntry()));
  EXPECT_FALSE(QFileInfo::exists(Desktop() + DesktopShortcutFileName()));
}

TEST_F(ProductRemovalTest, AFailedStepKeepsTheRegistryValueTheMenuEntryAndTheRecordForTheNextRun) {
  firewall.failRemoval = true;
  const RemovalResult result = remove(true);
  ASSERT_EQ(result.left.size(), 1);
  EXPECT_TRUE(result.left[0].contains("port 8000")) << result.left[0].toStdString();
  EXPECT_EQ(FilesBelow(target), QStringList{kInstallRecordFile});
  EXPECT_TRUE(RegistryKnowsTarget());
  EXPECT_TRUE(QFileInfo::exists(MenuEntry()));

  firewall.failRemoval = false;
  EXPECT_TRUE(remove(true).Removed());
  EXPECT_EQ(firewall.removals, 1);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(RegistryKnowsTarget());
  EXPECT_FALSE(QFileInfo::exists(MenuEntry()));
}

TEST_F(ProductRemovalTest, ARunningProductProgramProtectsEverything) {
  const QString program = target + "modules/kernel/kernel.bin";
  const RemovalResult result =
      ProductRemoval(host, firewall, {false, true}).Run(target, {"/usr/bin/bash", program, "/opt/solvane-other/x"});
  EXPECT_EQ(result.running, QStringList{program});
  EXPECT_FALSE(result.Removed());
  EXPECT_TRUE(QFileInfo::exists(program));
  EXPECT_EQ(firewall.added.size(), 1);
  EXPECT_EQ(firewall.removals, 0);
  EXPECT_TRUE(RegistryKnowsTarget());
  EXPECT_TRUE(QFileInfo::exists(MenuEntry()));
  EXPECT_TRUE(host.steps.isEmpty());
}

} // namespace
} // namespace solvane
