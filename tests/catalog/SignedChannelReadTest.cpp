// With a publisher key, the catalogue is read only when its detached
// signature holds over its exact bytes, and a file list only when it matches
// the catalogue's digest; the plans carry every fetched file's digest.
#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"
#include "catalog/Signature.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "util/Cp1252.h"
#include "util/Sha256.h"

#include <QDir>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::FakeFetcher;
using test::FakePlanTarget;
using test::RecordingHost;

const QString kBase = QStringLiteral("http://server.test/release/install/");
const QString kRed = QStringLiteral("Red");

// Captions in UTF-8 whose second bytes (0x81, 0x8D, 0x90) are among the
// bytes Windows-1252 leaves undefined.
const QByteArray kFileList = "<files><file><url>modules/kernel/a.dll.7z</url><size>10</size><format>FILE</format>"
                             "<MD5>AA</MD5><SHA256>" + QByteArray(64, 'b') + "</SHA256></file></files>\r\n";

// The line ends are mixed, LF and CRLF, and the caption holds bytes beyond ASCII, so a reader that
// tidied the text before checking would break the signature. The caption literal is split after
// \x90 because a hex escape would otherwise swallow the "c" of "cleo" as another digit.
QByteArray Catalog() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULES>\n"
         "  <ANIMATION_SHA256>" + QByteArray(64, 'a') + "</ANIMATION_SHA256>\n"
         "  <MODULE><NAME>kernel</NAME><GROUP>CORE</GROUP><LANGUAGES>EN</LANGUAGES><SELECTED>TRUE</SELECTED>"
         "<INSTALLATION>TRUE</INSTALLATION><WIN32_EN_SIZE>100</WIN32_EN_SIZE>"
         "<WIN32_EN_SHA256>" + QByteArray(64, 'c') + "</WIN32_EN_SHA256>"
         "<FILELIST_EN_SHA256>" + BytesSHA256(kFileList).toLatin1() + "</FILELIST_EN_SHA256>"
         "<CAPTIONS><EN>N\xc3\x81\xc3\x8d\xc3\x90" "cleo</EN></CAPTIONS></MODULE>\r\n</MODULES>\n";
}

// Bytes that are decoded to text and encoded again must come back unchanged, or a signature over
// the original bytes would fail. Zero is left out of the promise, so the loop starts at 1.
TEST(Cp1252Test, EveryByteButZeroSurvivesTheTextRoad) {
  QByteArray all;
  // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
  for (int b = 1; b < 256; ++b) all.append(static_cast<char>(b));
  EXPECT_EQ(EncodeCp1252(DecodeCp1252(all)), all);
  EXPECT_EQ(EncodeCp1252(DecodeCp1252(Catalog())), Catalog());
}

class SignedChannelReadTest : public ::testing::Test {
protected:
  SignedChannelReadTest() : key(GeneratePublisherKey()) {}

  // Online reads from the fake server and offline from the sandbox's media directory; target,
  // language and key are the same in both. The public key is given as text here, not as the path
  // of a key file.
  CatalogSettings Settings(bool online = true) const {
    return {online ? kBase : sandbox.file("media/"), sandbox.file("target/"), "EN", online, key.publicBase64,
            QString()};
  }
  // Builds a new reader for each call, so nothing carries over between loads except the fixture's
  // host, fetcher and module list.
  bool Load(bool online = true) { return ModuleCatalog(host, fetcher, Settings(online)).LoadModuleList(modules); }
  // Lists directories as well as files, so even an empty folder left behind by a refused run is
  // noticed. A target that was not created gives an empty list too.
  QStringList TargetFiles() const {
    return QDir(sandbox.file("target/")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }

  PublisherKeyPair key;
  test::Sandbox sandbox;
  RecordingHost host;
  FakeFetcher fetcher;
  TModules modules;
};

// The same bytes and signature are laid out twice, on the fake server and in the media directory,
// so both roads must give the same modules and digests.
TEST_F(SignedChannelReadTest, ASignedCatalogueIsReadWithItsDigestsOnlineAndOffline) {
  const QByteArray signature = SignDetached(key.privatePem, Catalog());
  fetcher.resources[kBase + "idxmodules.xml"] = Catalog();
  fetcher.resources[kBase + "idxmodules.xml.sig"] = signature;
  sandbox.write("media/idxmodules.xml", Catalog());
  sandbox.write("media/idxmodules.xml.sig", signature);
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    modules.clear();
    // A new host per mode, so that the check for no message boxes speaks of this load alone.
    host = RecordingHost();
    ModuleCatalog catalog(host, fetcher, Settings(online));
    ASSERT_TRUE(catalog.LoadModuleList(modules));
    ASSERT_EQ(modules.size(), 1);
    // Comparing with the decoded UTF-8 shows that keeping the exact bytes for the signature did
    // not cost the caption its accents.
    EXPECT_EQ(modules[0].Caption, QString::fromUtf8("N\xc3\x81\xc3\x8d\xc3\x90" "cleo"));
    EXPECT_EQ(modules[0].ArchiveSHA256, QString(64, u'c'));
    EXPECT_EQ(modules[0].FileListSHA256, BytesSHA256(kFileList));
    EXPECT_EQ(catalog.AnimationSHA256(), QString(64, u'a'));
    EXPECT_TRUE(host.messageBoxes.isEmpty());
  }
}

TEST_F(SignedChannelReadTest, AnUnprovenCatalogueStopsTheRunBeforeAnythingElseIsFetched) {
  const PublisherKeyPair other = GeneratePublisherKey();
  QByteArray tampered = Catalog();
  // Swaps one digit for another: the catalogue stays well formed and the same length, and the
  // signature alone can give the change away.
  tampered.replace("<WIN32_EN_SIZE>100<", "<WIN32_EN_SIZE>101<");
  const struct {
    const char* name;
    QByteArray catalogue;
    // Separates a signature that is not there at all (nullopt) from one that is there but has no
    // bytes.
    std::optional<QByteArray> signature;
  } cases[] = {
      {"tampered catalogue", tampered, SignDetached(key.privatePem, Catalog())},
      {"missing signature", Catalog(), std::nullopt},
      {"signature by another key", Catalog(), SignDetached(other.privatePem, Catalog())},
      {"empty signature", Catalog(), QByteArray()},
  };
  for (bool online : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (online ? " online" : " offline"));
      fetcher = FakeFetcher();
      host = RecordingHost();
      // Starts with a leftover module to show that a refused load empties the list and does not
      // leave the old content standing.
      modules = {test::Module("stale")};
      fetcher.resources[kBase + "idxmodules.xml"] = c.catalogue;
      fetcher.resources[kBase + "kernel.png"] = "icon";
      // The sandbox is shared by the cases. The tampered case writes a signature that is valid for
      // the genuine catalogue, and the missing-signature case that follows offers just that
      // catalogue, so without this removal it would verify offline.
      QFile::remove(sandbox.file("media/idxmodules.xml.sig"));
      sandbox.write("media/idxmodules.xml", c.catalogue);
      if (c.signature) {
        fetcher.resources[kBase + "idxmodules.xml.sig"] = *c.signature;
        sandbox.write("media/idxmodules.xml.sig", *c.signature);
      }
      EXPECT_FALSE(Load(online));
      EXPECT_TRUE(modules.isEmpty());
      ASSERT_EQ(host.messageBoxes.size(), 1);
      // The phrase has no text in this test, and the box then shows its name in brackets.
      EXPECT_EQ(host.messageBoxes[0], "[INSTALL_NOTVERIFIED]");
      ASSERT_FALSE(host.LinesIn(kRed).isEmpty());
      EXPECT_TRUE(host.LinesIn(kRed).last().Msg.contains("signature of the module list")) << host.LinesIn(kRed).last().Msg.toStdString();
      if (online) {
        EXPECT_EQ(fetcher.textRequests, QStringList({kBase + "idxmodules.xml", kBase + "idxmodules.xml.sig"}));
      }
      EXPECT_TRUE(fetcher.downloads.isEmpty()); // no icon
      EXPECT_TRUE(TargetFiles().isEmpty());
    }
  }
}

// A setting can be the key text itself or the path of a file holding it, in PEM or plain base64
// form. One that yields no public key is reported as a settings problem before any request, not as
// a failed signature.
TEST_F(SignedChannelReadTest, AKeySettingThatCannotBeUsedIsNamedWithItsFileAndNothingIsFetched) {
  const QString privateFile = sandbox.write("keys/publisher.key", key.privatePem);
  const QString pemFile = sandbox.write("keys/publisher.pem", key.publicPem);
  const QString pubFile = sandbox.write("keys/publisher.pub", key.publicBase64.toLatin1() + '\n');
  const QString otherFile = sandbox.write("keys/notes.txt", "not a key\n");
  // The path alone, with nothing written there; the other files are created by write(), which
  // returns their paths.
  const QString missingFile = sandbox.file("keys/publisher.pem.missing");
  const QByteArray signature = SignDetached(key.privatePem, Catalog());
  const struct {
    QString setting;
    const char* says;  // empty: the key is used and the catalogue read
    // Filled where the message must name the path. It is empty for the private key pasted as text,
    // which has no file to name.
    QString names;
  } cases[] = {
      {pemFile, "", {}},
      {pubFile, "", {}},
      {missingFile, "does not exist", missingFile},
      {privateFile, "holds a private key", privateFile},
      {QString::fromLatin1(key.privatePem), "holds a private key", {}},
      {otherFile, "holds no public key", otherFile},
      {sandbox.file("keys"), "cannot be read", sandbox.file("keys")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.toStdString());
    fetcher = FakeFetcher();
    host = RecordingHost();
    host.phrases.table.insert("INSTALL_KEYSETTING", "key setting: %ERROR%");
    modules.clear();
    fetcher.resources[kBase + "idxmodules.xml"] = Catalog();
    fetcher.resources[kBase + "idxmodules.xml.sig"] = signature;
    CatalogSettings settings = Settings();
    settings.PublicKey = c.setting;
    const bool loaded = ModuleCatalog(host, fetcher, settings).LoadModuleList(modules);
    if (*c.says == '\0') {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(modules.size(), 1);
      EXPECT_TRUE(host.messageBoxes.isEmpty());
      continue;
    }
    EXPECT_FALSE(loaded);
    // The catalogue and a valid signature are on offer, so an empty request list shows that the
    // key was judged first.
    EXPECT_TRUE(fetcher.textRequests.isEmpty());
    ASSERT_EQ(host.messageBoxes.size(), 1);
    const QString box = host.messageBoxes[0];
    EXPECT_TRUE(box.contains("key setting")) << box.toStdString();
    EXPECT_TRUE(box.contains(QLatin1String(c.says))) << box.toStdString();
    // For the case without a file the expected name is empty, and contains() is true for an empty
    // string, so this line then asks nothing.
    EXPECT_TRUE(box.contains(c.names)) << box.toStdString();
    // Keeps the two failures apart: a wrong setting must not be shown to the user as a catalogue
    // that failed its check.
    EXPECT_FALSE(box.contains("INSTALL_NOTVERIFIED")) << box.toStdString();
    ASSERT_FALSE(host.LinesIn(kRed).isEmpty());
    EXPECT_TRUE(host.LinesIn(kRed).last().Msg.contains(c.names));
  }
}

TEST_F(SignedChannelReadTest, PlansCarryTheSignedDigestsAndRefuseATamperedFileList) {
  TModule kernel = test::Module("kernel", "CORE", true, 100);
  kernel.ArchiveSHA256 = QString(64, u'c');
  kernel.FileListSHA256 = BytesSHA256(kFileList);
  CatalogSettings settings = Settings();
  // The animation belongs to no module, so its digest reaches the plan through the settings, while
  // the module's two digests travel with the module.
  settings.AnimationSHA256 = QString(64, u'a');
  FakePlanTarget target;

  DownloadPlan(host, fetcher, target, settings).BuildArchiveList({kernel});
  // The animation comes first, with size 0. Neither entry has an MD5, so the SHA-256 from the
  // signed catalogue is the digest each one carries.
  EXPECT_EQ(target.large, (TFiles{{"brain.wmv.7z", "", 0, QString(64, u'a')},
                                  {"kernel_win32_en.7z", "", 100, QString(64, u'c')}}));

  const QString list = kBase + "modules/kernel/kernel_win32_en.xml";
  fetcher.resources[list] = kFileList;
  target = FakePlanTarget();
  DownloadPlan(host, fetcher, target, settings).BuildFileList({kernel});
  // The catalogue's digest vouches for the list, and the list in turn supplies each file's own:
  // MD5 AA, size 10 and the SHA-256 of 64 b's all come from its one entry.
  EXPECT_EQ(target.small, (TFiles{{"modules/kernel/a.dll.7z", "AA", 10, QString(64, u'b')}}));
  EXPECT_TRUE(host.messageBoxes.isEmpty());

  QByteArray tampered = kFileList;
  tampered.replace("<MD5>AA<", "<MD5>AB<");
  // Two ways to fail with a key set: a changed list against the right digest, and the genuine list
  // against no digest. The second must be refused as well, because a list that the catalogue does
  // not vouch for is unproven.
  for (const QByteArray& served : {tampered, kFileList}) {
    SCOPED_TRACE(served == kFileList ? "no digest in the catalogue" : "tampered list");
    fetcher.resources[list] = served;
    TModule module = kernel;
    // Cleared on a copy, so the digest in `kernel` stays as it was.
    if (served == kFileList) module.FileListSHA256.clear();
    target = FakePlanTarget();
    host = RecordingHost();
    DownloadPlan(host, fetcher, target, settings).BuildFileList({module});
    // The tampered list is still readable XML, so empty plans show that it was rejected as a whole
    // and not entry by entry.
    EXPECT_TRUE(target.small.isEmpty());
    EXPECT_TRUE(target.large.isEmpty());
    EXPECT_EQ(host.messageBoxes, QStringList{"[INSTALL_ERRORFILELIST]"});
    ASSERT_FALSE(host.LinesIn(kRed).isEmpty());
    EXPECT_TRUE(host.LinesIn(kRed).last().Msg.contains("does not match its signed digest"));
    // Counted as a file the pass failed to get, named as the report names
    // files: the path followed by ".7z".
    ASSERT_EQ(target.rejected.size(), 1);
    EXPECT_EQ(target.rejected[0].FileName, "modules/kernel/kernel_win32_en.xml.7z");
  }
}

// A list refused for its digest, and one that cannot be had at all, count as
// a failed file; without a key a tampered list is read like any other.
TEST_F(SignedChannelReadTest, AListThatCannotBeUsedIsReportedAsRejected) {
  TModule kernel = test::Module("kernel", "CORE", true, 100);
  kernel.FileListSHA256 = BytesSHA256(kFileList);
  const QString list = kBase + "modules/kernel/kernel_win32_en.xml";
  QByteArray tampered = kFileList;
  tampered.replace("<MD5>AA<", "<MD5>AB<");
  const struct {
    const char* name;
    bool verified;
    // With nullopt nothing is put on the fake server, so the request for the list fails.
    std::optional<QByteArray> served;
    qsizetype messageBoxes;
    qsizetype rejected;
  } cases[] = {
      {"tampered, with a key", true, tampered, 1, 1},
      {"unreachable, with a key", true, std::nullopt, 1, 1},
      {"tampered, without a key", false, tampered, 0, 0},
      {"unreachable, without a key", false, std::nullopt, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fetcher = FakeFetcher();
    if (c.served) fetcher.resources[list] = *c.served;
    host = RecordingHost();
    FakePlanTarget target;
    CatalogSettings settings = Settings();
    // An empty key turns the checking off. The module still carries its digest, so the tampered
    // case shows that the digest is then not enforced.
    if (!c.verified) settings.PublicKey.clear();
    DownloadPlan(host, fetcher, target, settings).BuildFileList({kernel});
    EXPECT_EQ(host.messageBoxes.size(), c.messageBoxes);
    EXPECT_EQ(target.rejected.size(), c.rejected);
    if (c.served && !c.verified) {
      // The altered MD5, AB, arrives in the plan, which proves that the served list was read and
      // not merely left unreported.
      EXPECT_EQ(target.small, (TFiles{{"modules/kernel/a.dll.7z", "AB", 10, QString(64, u'b')}}));
    }
  }
}

} // namespace
} // namespace solvane
