#include "catalog/ModuleCatalog.h"
#include "catalog/ModuleIcon.h"

#include "CatalogFakes.h"
#include "support/Sandbox.h"
#include "util/QStringPrinter.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::FakeFetcher;
using test::RecordingHost;

const QString kBase = QStringLiteral("http://server.test/release/install/");

class ModuleIconTest : public ::testing::Test {
protected:
  CatalogSettings Online() const { return {kBase, sandbox.file("target/"), "EN", true}; }
  CatalogSettings Offline() const { return {sandbox.file("media/"), sandbox.file("target/"), "EN", false}; }

  QStringList FilesBelow(const QString& folder) const {
    QStringList files;
    QDirIterator it(sandbox.file(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next().mid(sandbox.file(folder).size()));
    files.sort();
    return files;
  }

  test::Sandbox sandbox;
  RecordingHost host;
  FakeFetcher fetcher;
};

TEST_F(ModuleIconTest, OnlineSourcesAndDestinations) {
  struct Case {
    const char* name;
    const char* group;
    const char* source;      // below the base address
    const char* destination; // below the target folder
  };
  const Case cases[] = {
      {"robo", "AVATARS", "robo/icon.png", "modules/agent/characters/robo/icon.png"},
      {"sdk", "AVATARS", "sdk.png", "sdk/images/icon.png"},
      {"voices", "TOOLS", "voices.png", "modules/voices/images/icon.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fetcher = FakeFetcher();
    fetcher.resources[kBase + c.source] = QByteArray("png of ") + c.name;
    LoadModuleIcon(Online(), fetcher, host, c.name, c.group);
    ASSERT_EQ(fetcher.downloads.size(), 1);
    EXPECT_EQ(fetcher.downloads[0].first, kBase + c.source);
    EXPECT_EQ(fetcher.downloads[0].second, sandbox.file("target/") + c.destination);
    EXPECT_EQ(test::Sandbox::read(sandbox.file("target/") + c.destination), QByteArray("png of ") + c.name);
  }
  EXPECT_TRUE(host.logs.isEmpty());
}

TEST_F(ModuleIconTest, KernelGetsNoIconAndAMissingPictureIsNoError) {
  LoadModuleIcon(Online(), fetcher, host, "kernel", "CORE");
  EXPECT_TRUE(fetcher.downloads.isEmpty());
  EXPECT_FALSE(QDir(sandbox.file("target/modules/kernel")).exists());

  LoadModuleIcon(Online(), fetcher, host, "voices", "TOOLS"); // the server has no picture
  ASSERT_EQ(fetcher.downloads.size(), 1);
  EXPECT_TRUE(QDir(sandbox.file("target/modules/voices/images")).exists()); // the folder is made first
  EXPECT_TRUE(FilesBelow("target/").isEmpty());
  EXPECT_TRUE(host.logs.isEmpty());
}

TEST_F(ModuleIconTest, OfflineCopiesFromTheMediaReplacingAnOldIcon) {
  sandbox.write("media/robo/icon.png", "new robo");
  sandbox.write("media/voices.png", "new voices");
  sandbox.write("target/modules/agent/characters/robo/icon.png", "old robo, longer than the new one");

  LoadModuleIcon(Offline(), fetcher, host, "robo", "AVATARS");
  LoadModuleIcon(Offline(), fetcher, host, "voices", "TOOLS");
  LoadModuleIcon(Offline(), fetcher, host, "sdk", ""); // not on the media: nothing, no error

  EXPECT_TRUE(fetcher.downloads.isEmpty());
  EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/agent/characters/robo/icon.png")), "new robo");
  EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/voices/images/icon.png")), "new voices");
  EXPECT_EQ(FilesBelow("target/"),
            QStringList({"modules/agent/characters/robo/icon.png", "modules/voices/images/icon.png"}));
  EXPECT_TRUE(host.logs.isEmpty());
}

TEST_F(ModuleIconTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  const char* names[] = {"../../escape", "..", "", ".", "a/../../b", "/abs"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    host = RecordingHost();
    for (const char* group : {"TOOLS", "AVATARS"}) LoadModuleIcon(Online(), fetcher, host, name, group);
    ASSERT_EQ(host.logs.size(), 2);
    EXPECT_EQ(host.logs[0].color, "Red");
    EXPECT_TRUE(host.logs[0].Msg.contains(sandbox.file("target/modules/") + name)) << host.logs[0].Msg.toStdString();
  }
  EXPECT_TRUE(fetcher.downloads.isEmpty());
  EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ModuleIconTest, CatalogueFetchesAnIconForEveryKeptModule) {
  fetcher.resources[kBase + "idxmodules.xml"] =
      "<MODULE><NAME>kernel</NAME><LANGUAGES>EN</LANGUAGES><INSTALLATION>TRUE</INSTALLATION>"
      "<SELECTED>TRUE</SELECTED><WIN32_EN_SIZE>1</WIN32_EN_SIZE></MODULE>"
      "<MODULE><NAME>Robo</NAME><GROUP>Avatars</GROUP><SELECTED>FALSE</SELECTED></MODULE>"
      "<MODULE><NAME>skipped</NAME><GROUP></GROUP><INSTALLATION>FALSE</INSTALLATION></MODULE>"
      "<MODULE><NAME>voices</NAME><INSTALLATION>TRUE</INSTALLATION></MODULE>";
  fetcher.resources[kBase + "voices.png"] = "voices icon";
  TModules modules;
  ASSERT_TRUE(ModuleCatalog(host, fetcher, Online()).LoadModuleList(modules));
  ASSERT_EQ(modules.size(), 3);
  ASSERT_EQ(fetcher.downloads.size(), 2); // no icon for kernel, one for the unselected character
  EXPECT_EQ(fetcher.downloads[0].first, kBase + "robo/icon.png");
  EXPECT_EQ(fetcher.downloads[1].first, kBase + "voices.png");
  EXPECT_EQ(FilesBelow("target/"), QStringList{"modules/voices/images/icon.png"});
}

} // namespace
} // namespace solvane
