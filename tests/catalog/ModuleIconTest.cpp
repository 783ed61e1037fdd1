/*
 * Checks where a module's icon is taken from, where it lands below the target folder, and when it
 * is refused. Each test prepares the fake fetcher or the media folder, calls LoadModuleIcon
 * directly or through ModuleCatalog::LoadModuleList, then compares the recorded downloads, the
 * files on disk and the host's log lines. The fetcher's resources stand for the server, keyed by
 * full address, and its downloads list keeps address and destination pairs in order. Tests that
 * loop over cases have to reset this shared state themselves, because the fixture is fresh for
 * each test but not for each case.
 */
#include "catalog/ModuleCatalog.h"
#include "catalog/ModuleIcon.h"
#include "catalog/Signature.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "util/Sha256.h"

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
  // The two settings share the target folder and differ in the base and the last flag, so the same
  // destinations can be expected from both. The bases end in a slash because file names are
  // appended to them directly.
  CatalogSettings Online() const { return {kBase, sandbox.file("target/"), "EN", true}; }
  CatalogSettings Offline() const { return {sandbox.file("media/"), sandbox.file("target/"), "EN", false}; }

  // Returns paths relative to the folder, which must be passed with its trailing slash or the
  // results would begin with one. Folders themselves are not listed, so an empty result still
  // allows empty folders to exist.
  QStringList FilesBelow(const QString& folder) const {
    QStringList files;
    QDirIterator it(sandbox.file(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next().mid(sandbox.file(folder).size()));
    // QDirIterator promises no order, so sorting is what makes the list comparable with a literal
    // one.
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
  // Three naming rules: a character has its own folder on the server, sdk goes to sdk/images
  // whatever its group says, and other modules use name.png. For voices that gives voices.png,
  // stored as modules/voices/images/icon.png.
  const Case cases[] = {
      {"robo", "AVATARS", "robo/icon.png", "modules/agent/characters/robo/icon.png"},
      {"sdk", "AVATARS", "sdk.png", "sdk/images/icon.png"},
      {"voices", "TOOLS", "voices.png", "modules/voices/images/icon.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the downloads of the previous case; otherwise the count of one below would fail from
    // the second case on.
    fetcher = FakeFetcher();
    fetcher.resources[kBase + c.source] = QByteArray("png of ") + c.name;
    LoadModuleIcon(Online(), fetcher, host, c.name, c.group);
    // A fatal assertion, since the next lines index the first entry.
    ASSERT_EQ(fetcher.downloads.size(), 1);
    EXPECT_EQ(fetcher.downloads[0].first, kBase + c.source);
    EXPECT_EQ(fetcher.downloads[0].second, sandbox.file("target/") + c.destination);
    EXPECT_EQ(test::Sandbox::read(sandbox.file("target/") + c.destination), QByteArray("png of ") + c.name);
  }
  // The host is not reset in the loop, so this covers all three loads.
  EXPECT_TRUE(host.log.lines().isEmpty());
}

TEST_F(ModuleIconTest, KernelGetsNoIconAndAMissingPictureIsNoError) {
  LoadModuleIcon(Online(), fetcher, host, "kernel", "CORE");
  EXPECT_TRUE(fetcher.downloads.isEmpty());
  // The kernel is turned away before its folder is made, unlike voices below.
  EXPECT_FALSE(QDir(sandbox.file("target/modules/kernel")).exists());

  LoadModuleIcon(Online(), fetcher, host, "voices", "TOOLS"); // the server has no picture
  // The fetcher records an attempt even when it has nothing to serve, and the kernel call added
  // none, hence one.
  ASSERT_EQ(fetcher.downloads.size(), 1);
  EXPECT_TRUE(QDir(sandbox.file("target/modules/voices/images")).exists()); // the folder is made first
  EXPECT_TRUE(FilesBelow("target/").isEmpty());
  EXPECT_TRUE(host.log.lines().isEmpty());
}

TEST_F(ModuleIconTest, OfflineCopiesFromTheMediaReplacingAnOldIcon) {
  sandbox.write("media/robo/icon.png", "new robo");
  sandbox.write("media/voices.png", "new voices");
  // The old content is longer than the new, so writing over it without truncating would leave a
  // tail behind. QFile::copy also refuses an existing destination, so a plain copy would keep the
  // old icon.
  sandbox.write("target/modules/agent/characters/robo/icon.png", "old robo, longer than the new one");

  LoadModuleIcon(Offline(), fetcher, host, "robo", "AVATARS");
  LoadModuleIcon(Offline(), fetcher, host, "voices", "TOOLS");
  LoadModuleIcon(Offline(), fetcher, host, "sdk", ""); // not on the media: nothing, no error

  EXPECT_TRUE(fetcher.downloads.isEmpty());
  EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/agent/characters/robo/icon.png")), "new robo");
  EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/voices/images/icon.png")), "new voices");
  EXPECT_EQ(FilesBelow("target/"),
            QStringList({"modules/agent/characters/robo/icon.png", "modules/voices/images/icon.png"}));
  EXPECT_TRUE(host.log.lines().isEmpty());
}

TEST_F(ModuleIconTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  // Joined to target/modules/, "../../escape" would end up beside the target folder, ".." in the
  // target folder itself, and "" or "." in the modules folder shared by all modules.
  const char* names[] = {"../../escape", "..", "", ".", "a/../../b", "/abs"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    host = RecordingHost();
    for (const char* group : {"TOOLS", "AVATARS"}) LoadModuleIcon(Online(), fetcher, host, name, group);
    // One line for each of the two groups.
    ASSERT_EQ(host.log.lines().size(), 2);
    EXPECT_EQ(host.log.lines()[0].color, "Red");
    // The first line comes from the TOOLS call, whose folder is directly below modules; characters
    // live below modules/agent/characters.
    EXPECT_TRUE(host.log.lines()[0].Msg.contains(sandbox.file("target/modules/") + name)) << host.log.lines()[0].Msg.toStdString();
  }
  EXPECT_TRUE(fetcher.downloads.isEmpty());
  // Not even the target folder was created, so the refusal comes before any folder is made.
  EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ModuleIconTest, CatalogueFetchesAnIconForEveryKeptModule) {
  // Four modules are listed and three kept: the one with INSTALLATION set to FALSE drops out. Robo
  // and Avatars are in mixed case here, yet the address asked for is robo/icon.png.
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
  // The catalogue itself does not appear in downloads, so the list holds icon requests alone.
  ASSERT_EQ(fetcher.downloads.size(), 2); // no icon for kernel, one for the unselected character
  EXPECT_EQ(fetcher.downloads[0].first, kBase + "robo/icon.png");
  EXPECT_EQ(fetcher.downloads[1].first, kBase + "voices.png");
  // The server has no picture for robo, and the list still loads.
  EXPECT_EQ(FilesBelow("target/"), QStringList{"modules/voices/images/icon.png"});
}

// A catalogue that names icons (ICON) is asked only for those; one without
// the element gets the icon fetched by the naming rule. Each module's folder
// is noted as there before the run or not.
TEST_F(ModuleIconTest, CatalogueAsksOnlyForTheIconsItNames) {
  fetcher.resources[kBase + "idxmodules.xml"] =
      "<MODULE><NAME>kernel</NAME><LANGUAGES>EN</LANGUAGES><INSTALLATION>TRUE</INSTALLATION>"
      "<SELECTED>TRUE</SELECTED><WIN32_EN_SIZE>1</WIN32_EN_SIZE><ICON></ICON></MODULE>"
      "<MODULE><NAME>voices</NAME><ICON>voices.png</ICON></MODULE>"
      "<MODULE><NAME>plain</NAME><ICON></ICON></MODULE>"
      "<MODULE><NAME>legacy</NAME></MODULE>"
      "<MODULE><NAME>Robo</NAME><GROUP>Avatars</GROUP><SELECTED>FALSE</SELECTED><ICON></ICON></MODULE>";
  fetcher.resources[kBase + "voices.png"] = "voices icon";
  fetcher.resources[kBase + "legacy.png"] = "legacy icon";
  // Makes the folder of plain exist before the run. Fetching icons creates the folders of voices
  // and legacy, so FolderExisted has to be settled before that to name plain alone.
  sandbox.write("target/modules/plain/readme.txt", "from an earlier installation");
  TModules modules;
  ASSERT_TRUE(ModuleCatalog(host, fetcher, Online()).LoadModuleList(modules));
  ASSERT_EQ(modules.size(), 5);
  QStringList asked;
  for (const auto& download : fetcher.downloads) asked << download.first.mid(kBase.size());
  EXPECT_EQ(asked, (QStringList{"voices.png", "legacy.png"})) << "an empty ICON is not inherited by the next module";
  EXPECT_EQ(FilesBelow("target/"), (QStringList{"modules/legacy/images/icon.png", "modules/plain/readme.txt",
                                                "modules/voices/images/icon.png"}));
  QStringList existed;
  for (const TModule& m : modules)
    if (m.FolderExisted) existed << m.name;
  EXPECT_EQ(existed, QStringList{"plain"});
}

// With a publisher key, an icon reaches its folder only through a temporary
// file that held the signed digest; otherwise the old icon stays as it was.
TEST_F(ModuleIconTest, WithAKeyOnlyAnIconHoldingItsSignedDigestIsKept) {
  const QByteArray picture = "voices icon";
  const QString destination = "target/modules/voices/images/icon.png";
  // The tampered picture has the right length and differs in one letter. A missing digest counts
  // as a failure with a red line, while a missing picture is silent; both leave the old icon.
  const struct {
    const char* name;
    const char* served;   // nullptr: the channel has no icon
    QString digest;       // the catalogue's
    bool kept;
    bool redLine;
  } cases[] = {
      {"matching", "voices icon", BytesSHA256(picture), true, false},
      {"digest in upper case", "voices icon", BytesSHA256(picture).toUpper(), true, false},
      {"tampered", "voices icoN", BytesSHA256(picture), false, true},
      {"no digest", "voices icon", QString(), false, true},
      {"no icon", nullptr, BytesSHA256(picture), false, false},
  };
  for (bool online : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (online ? " online" : " offline"));
      fetcher = FakeFetcher();
      host = RecordingHost();
      // The sandbox outlives each case, so a picture left from the case before would be found by
      // the offline run of "no icon".
      QFile::remove(sandbox.file("media/voices.png"));
      if (c.served) {
        fetcher.resources[kBase + "voices.png"] = c.served;
        sandbox.write("media/voices.png", c.served);
      }
      // Written again each time, because a kept case has replaced it.
      sandbox.write(destination, "old icon");
      CatalogSettings settings = online ? Online() : Offline();
      // Setting a key turns the digest check on. No signature is involved here, as the digest is
      // passed in directly.
      settings.PublicKey = QStringLiteral("publisher key");
      LoadModuleIcon(settings, fetcher, host, "voices", "TOOLS", c.digest);

      EXPECT_EQ(test::Sandbox::read(sandbox.file(destination)), c.kept ? picture : QByteArray("old icon"));
      EXPECT_EQ(FilesBelow("target/"), QStringList{"modules/voices/images/icon.png"}); // no temporary file left
      if (online) {
        ASSERT_EQ(fetcher.downloads.size(), 1);
        EXPECT_NE(fetcher.downloads[0].second, sandbox.file(destination)); // never straight into place
      } else {
        EXPECT_TRUE(fetcher.downloads.isEmpty());
      }
      const QList<test::LogLine> red = host.LinesIn("Red");
      ASSERT_EQ(red.size(), c.redLine ? 1 : 0);
      if (c.redLine) {
        EXPECT_TRUE(red[0].Msg.contains("voices.png")) << red[0].Msg.toStdString();
      }
      // Equal counts mean that no line of another colour was logged.
      EXPECT_EQ(host.log.lines().size(), red.size());
    }
  }
}

// The signed catalogue carries each module's icon digest; a module that names
// none does not borrow the one before it, though it inherits other values.
TEST_F(ModuleIconTest, ASignedCatalogueChecksEachIconAgainstItsOwnDigest) {
  const PublisherKeyPair key = GeneratePublisherKey();
  // Held in one variable because the signature covers these exact bytes, and the same bytes must
  // be served.
  const QByteArray catalogue =
      "<MODULES><MODULE><NAME>voices</NAME><GROUP>TOOLS</GROUP><LANGUAGES>EN</LANGUAGES>"
      "<INSTALLATION>TRUE</INSTALLATION><SELECTED>TRUE</SELECTED><WIN32_EN_SIZE>1</WIN32_EN_SIZE><ICON_SHA256>" +
      BytesSHA256("voices icon").toLatin1() +
      "</ICON_SHA256></MODULE>"
      "<MODULE><NAME>words</NAME></MODULE></MODULES>";
  fetcher.resources[kBase + "idxmodules.xml"] = catalogue;
  fetcher.resources[kBase + "idxmodules.xml.sig"] = SignDetached(key.privatePem, catalogue);
  fetcher.resources[kBase + "voices.png"] = "voices icon";
  // The same bytes as the voices icon on purpose: if words inherited the digest before it, this
  // picture would match and be stored, and the file list below would show it.
  fetcher.resources[kBase + "words.png"] = "voices icon";
  CatalogSettings settings = Online();
  settings.PublicKey = key.publicBase64;
  TModules modules;
  ASSERT_TRUE(ModuleCatalog(host, fetcher, settings).LoadModuleList(modules));
  ASSERT_EQ(modules.size(), 2);
  EXPECT_EQ(modules[0].IconSHA256, BytesSHA256("voices icon"));
  EXPECT_EQ(modules[1].IconSHA256, QString());
  EXPECT_EQ(modules[1].group, "TOOLS");
  EXPECT_EQ(FilesBelow("target/"), QStringList{"modules/voices/images/icon.png"});
  const QList<test::LogLine> red = host.LinesIn("Red");
  ASSERT_EQ(red.size(), 1);
  EXPECT_TRUE(red[0].Msg.contains(kBase + "words.png")) << red[0].Msg.toStdString();
}

} // namespace
} // namespace solvane
