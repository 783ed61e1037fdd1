/*
 * Runs DownloadPlan against fakes and checks which files it queues, what it totals and reports,
 * and which folders it removes. Online, a file list is served by the fake fetcher under its full
 * address; offline it is read from a media folder in the sandbox. BuildArchiveList plans one
 * archive per selected module, BuildFileList compares each module's list with the installed files,
 * and both fill the lists of the shared plan target. Host, target and sandbox live for a whole
 * test, so what one plan leaves there is still present for the next unless the test resets it.
 */
#include "catalog/DownloadPlan.h"

#include "CatalogFakes.h"
#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "util/FileMD5.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace solvane {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in solvane and not in
// the unnamed namespace below, where that lookup would miss it. It makes a failed comparison of
// file lists readable.
inline void PrintTo(const TFile& f, std::ostream* os) {
  *os << "{" << f.FileName.toStdString() << ", " << f.MD5.toStdString() << ", " << f.size << "}";
}

namespace {

using test::FakeFetcher;
using test::FakePlanTarget;
using test::FileNames;
using test::LogLine;
using test::Module;
using test::RecordingHost;

// The trailing slash matters: addresses are made by plain concatenation, here and in the expected
// values.
const QString kBase = QStringLiteral("http://server.test/release/update/");

// One entry of a file list; a null value leaves its element out.
QByteArray Entry(const QString& url, const QString& size = {}, const QString& md5 = {}, const QString& format = {}) {
  // The defaults are null strings. A string made from "" is empty but not null, so it would still
  // write an element such as <size></size>, which is different input from a missing one.
  QString xml = QStringLiteral("  <file>");
  if (!url.isNull()) xml += "<url>" + url + "</url>";
  if (!size.isNull()) xml += "<size>" + size + "</size>";
  if (!format.isNull()) xml += "<format>" + format + "</format>";
  if (!md5.isNull()) xml += "<MD5>" + md5 + "</MD5>";
  return (xml + "</file>\r\n").toUtf8();
}

// With no entries this still gives a well-formed document with a root element, which is how a list
// without any file is made below.
QByteArray List(std::initializer_list<QByteArray> entries) {
  QByteArray xml = "<?xml version=\"1.0\"?>\r\n<filelist module=\"x\">\r\n";
  for (const QByteArray& e : entries) xml += e;
  return xml + "</filelist>\r\n";
}

// Each Plan() call makes a new DownloadPlan over the same host, fetcher and target, so the tests
// read results from those members after the temporary plan is gone.
class DownloadPlanTest : public ::testing::Test {
protected:
  // Makes the target folder exist even in tests that install nothing. mkpath creates missing
  // parents and also succeeds when the folder is already there.
  void SetUp() override {
    QDir().mkpath(sandbox.file("target"));
  }

  // Ends in a slash so that tests can append a relative path directly.
  QString Target() const { return sandbox.file("target/"); }
  // The base address and the online flag change together: an offline plan gets the sandbox's media
  // folder as its base, so lists are looked up there under the same relative paths as on the
  // server.
  CatalogSettings Settings(bool online = true) const {
    return {online ? kBase : sandbox.file("media/"), Target(), "EN", online};
  }
  // Installs a file below the target folder and returns its digest.
  QString Install(const QString& relative, const QByteArray& bytes) {
    // The digest is taken from the file as written, so a list entry that carries it describes an
    // intact file, and an entry with another digest describes a damaged one.
    return FileMD5(sandbox.write("target/" + relative, bytes));
  }
  // The empty braces stand where NeedsDownloadTest passes its own digest function. Without one the
  // plan works from the real content of the installed files, which is why Install returns true
  // digests.
  DownloadPlan Plan(bool online = true, int threads = 0) {
    return DownloadPlan(host, fetcher, target, Settings(online), {}, threads);
  }

  // Members are constructed in the order they are declared, and the initializer of dataHome calls
  // sandbox.file, so the sandbox has to stay above it.
  test::Sandbox sandbox;
  RecordingHost host;
  FakeFetcher fetcher;
  FakePlanTarget target;
  // The trash goes to a private data folder.
  test::EnvOverride dataHome{"XDG_DATA_HOME", sandbox.file("data").toLocal8Bit()};
};

// Shows that voices, which is not selected, adds neither an archive nor its 7 bytes, and that
// archive names are lower-cased: Kernel becomes kernel_win32_en.7z. The animation comes first
// because brain.wmv is not in the target folder.
TEST_F(DownloadPlanTest, FreshInstallationQueuesTheAnimationThenOneArchivePerSelectedModule) {
  // Entries from before the plan: the one in the large list must be gone afterwards, the one in
  // the small list must survive.
  target.large = {TFile{"stale", "", 1}};
  target.small = {TFile{"kept", "", 1}};
  const TModules modules = {Module("Kernel", "CORE", true, 3000000000LL), Module("voices", "TOOLS", false, 7),
                            Module("robo", "AVATARS", true, 2000000000LL), Module("sdk", "", true, 5)};
  Plan().BuildArchiveList(modules);

  // The animation is queued with size 0, so the total is just the selected modules: 3000000000 +
  // 2000000000 + 5 = 5000000005.
  const TFiles expected = {{"brain.wmv.7z", "", 0},
                           {"kernel_win32_en.7z", "", 3000000000LL},
                           {"robo_win32_en.7z", "", 2000000000LL},
                           {"sdk_win32_en.7z", "", 5}};
  EXPECT_EQ(target.large, expected);
  EXPECT_EQ(target.small, (TFiles{{"kept", "", 1}})); // the archive plan leaves the small-files list alone
  EXPECT_EQ(target.total, 5000000005LL);               // past 4 GiB
  EXPECT_EQ(host.maximum, 5000000005LL);
  EXPECT_EQ(host.statuses, QStringList{"[INSTALL_GETFILELIST]"});
  EXPECT_EQ(host.log.lines(), (QList<LogLine>{{"Getting file list to Download...", "Black"}}));
}

// The animation stays in front although its queued size is 0, so it takes no part in the sorting.
// The modules behind it go by falling size, and mid and twin, both 40000000, keep their catalogue
// order.
TEST_F(DownloadPlanTest, TheLargeFileWorkerFetchesItsArchivesLargestFirstAfterTheAnimation) {
  const TModules modules = {Module("small", "", true, 2000000), Module("huge", "", true, 900000000),
                            Module("mid", "", true, 40000000), Module("twin", "", true, 40000000)};
  Plan().BuildArchiveList(modules);
  EXPECT_EQ(FileNames(target.large), QStringList({"brain.wmv.7z", "huge_win32_en.7z", "mid_win32_en.7z",
                                                  "twin_win32_en.7z", "small_win32_en.7z"}));
  // Offline, extraction keeps the catalogue's order.
  target = FakePlanTarget();
  host.maximum.reset();  // the progress maximum is the plan's, like the lists
  Plan(false).BuildArchiveList(modules);
  EXPECT_EQ(FileNames(target.extract), QStringList({"brain.wmv.7z", "small_win32_en.7z", "huge_win32_en.7z",
                                                    "mid_win32_en.7z", "twin_win32_en.7z"}));
}

// The plan looks at the disk to decide about the animation: with brain.wmv installed its archive
// is left out, and once the file is removed the archive is back at the head of the list.
TEST_F(DownloadPlanTest, AnimationArchiveOnlyWhenTheVideoIsMissingAndOfflineAllGoesToExtraction) {
  sandbox.write("target/brain.wmv", "video");
  Plan().BuildArchiveList({Module("a", "", true, 1)});
  EXPECT_EQ(FileNames(target.large), QStringList{"a_win32_en.7z"});

  QFile::remove(Target() + "brain.wmv");
  target = FakePlanTarget();
  host.maximum.reset();  // the progress maximum is the plan's, like the lists
  Plan(false).BuildArchiveList({Module("a", "", true, 1), Module("B", "", true, 2)});
  EXPECT_EQ(FileNames(target.extract), QStringList({"brain.wmv.7z", "a_win32_en.7z", "b_win32_en.7z"}));
  EXPECT_TRUE(target.large.isEmpty());
  // The modules' sizes, 1 + 2; the animation adds nothing.
  EXPECT_EQ(host.maximum, 3);
}

// A folder that the catalogue's icon fetch made in this very run holds
// nothing of the user's: it is removed, never sent to the trash, and it
// takes nothing else with it.
TEST_F(DownloadPlanTest, AFolderMadeOnlyForThisRunsIconIsRemovedNotTrashed) {
  struct Case {
    const char* what;
    TModule module;
    const char* icon;       // below the target folder
    const char* other;      // another file in the folder, or nullptr
    const char* removed;    // a folder that must be gone afterwards
    const char* kept;       // a path that must still be there, or nullptr
  };
  // Takes the module by value and returns the changed copy, so a case can mark a module as having
  // had no folder before this run while the table stays a single expression.
  const auto fresh = [](TModule m) {
    m.FolderExisted = false;
    return m;
  };
  const Case cases[] = {
      {"plain module", fresh(Module("tutorial", "EXTRAS", false)), "modules/tutorial/images/icon.png", nullptr,
       "modules/tutorial", "modules"},
      {"character", fresh(Module("robo", "AVATARS", false)), "modules/agent/characters/robo/icon.png", nullptr,
       "modules/agent/characters/robo", "modules/agent/characters"},
      {"sdk", fresh(Module("sdk", "", false)), "sdk/images/icon.png", nullptr, "sdk", nullptr},
      {"something else appeared beside the icon", fresh(Module("tutorial", "EXTRAS", false)),
       "modules/tutorial/images/icon.png", "modules/tutorial/notes.txt", "modules/tutorial/images",
       "modules/tutorial/notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse the same folder names, so both the target and the data folder are emptied
    // first. Otherwise a file or trashed folder from one case could decide the next.
    QDir(Target()).removeRecursively();
    QDir(sandbox.file("data")).removeRecursively();
    sandbox.write(QStringLiteral("target/") + c.icon, "icon fetched in this run");
    if (c.other) sandbox.write(QStringLiteral("target/") + c.other, "x");
    host = RecordingHost();
    Plan().BuildArchiveList({Module("kernel", "CORE", true, 1), c.module});
    EXPECT_FALSE(QFileInfo::exists(Target() + c.icon));
    // In the last case notes.txt lies beside the images folder, so only images goes and
    // modules/tutorial stays. In the other cases the whole module folder disappears while its
    // parent remains.
    EXPECT_FALSE(QFileInfo::exists(Target() + c.removed));
    if (c.kept) {
      EXPECT_TRUE(QFileInfo::exists(Target() + c.kept));
    }
    // QDir reports a folder that does not exist as empty, so this also holds when no trash folder
    // was ever made.
    EXPECT_TRUE(QDir(sandbox.file("data/Trash/files")).isEmpty()) << "nothing went to the trash";
    EXPECT_TRUE(host.LinesIn("Red").isEmpty());
  }
}

TEST_F(DownloadPlanTest, FoldersOfUnselectedModulesGoToTheTrashInBothPlans) {
  // Both plans must treat unselected modules alike. The files are written again in each round
  // because the plan before has moved their folders away.
  for (bool fileList : {false, true}) {
    SCOPED_TRACE(fileList ? "file-list plan" : "archive plan");
    sandbox.write("target/sdk/bin/sdk.dll", "x");
    sandbox.write("target/modules/agent/characters/robo/icon.png", "x");
    sandbox.write("target/modules/voices/bin/v.dll", "x");
    sandbox.write("target/modules/kept/bin/k.dll", "x");
    sandbox.write("outside/precious.txt", "x");
    const TModules modules = {Module("sdk", "", false), Module("robo", "AVATARS", false),
                              Module("voices", "TOOLS", false), Module("kept", "TOOLS", true),
                              Module("../../../outside", "TOOLS", false), Module("", "TOOLS", false)};
    // Only the file-list plan reads this. Without it the fetch for kept, the one selected module,
    // would fail and that plan would end with an error.
    fetcher.resources[kBase + "modules/kept/kept_win32_en.xml"] = List({Entry("modules/kept/bin/k.dll.7z", "1")});
    host = RecordingHost();
    if (fileList)
      Plan().BuildFileList(modules);
    else
      Plan().BuildArchiveList(modules);

    EXPECT_FALSE(QFileInfo::exists(Target() + "sdk"));
    EXPECT_FALSE(QFileInfo::exists(Target() + "modules/agent/characters/robo"));
    EXPECT_FALSE(QFileInfo::exists(Target() + "modules/voices"));
    EXPECT_TRUE(QFileInfo::exists(Target() + "modules/kept/bin/k.dll"));
    EXPECT_TRUE(QFileInfo::exists(sandbox.file("outside/precious.txt")));
    EXPECT_TRUE(QFileInfo::exists(sandbox.file("data/Trash/files/voices")));
    const auto red = host.LinesIn("Red");
    // An empty name gives the folder modules//, which is the modules folder itself with every
    // other module in it, so it has to be refused like a name that climbs out.
    ASSERT_EQ(red.size(), 2); // the escaping name and the empty one
    EXPECT_EQ(red[0].Msg, "Refused unsafe path (outside the target folder): " + Target() + "modules/../../../outside/");
    EXPECT_EQ(red[1].Msg, "Refused unsafe path (outside the target folder): " + Target() + "modules//");
    // Empties the trash so that the check for the voices folder in the second round cannot be met
    // by what the first round put there.
    QDir(sandbox.file("data")).removeRecursively();
  }
}

// A refused archive name costs one red log line and does not stop the plan: the module after it is
// still queued.
TEST_F(DownloadPlanTest, ArchiveNamesThatWouldLeaveTheTargetAreRefused) {
  Plan().BuildArchiveList({Module("../up", "", true, 1), Module("ok", "", true, 2)});
  EXPECT_EQ(FileNames(target.large), QStringList({"brain.wmv.7z", "ok_win32_en.7z"}));
  EXPECT_EQ(host.LinesIn("Red").size(), 1);
}

// The name sdk decides the folder even when the group is AVATARS. Folder and file name keep the
// module's capitals, while the language is lower-cased, so Es gives _es.xml.
TEST_F(DownloadPlanTest, ListAddressesFollowTheServerLayout) {
  struct Case {
    TModule module;
    const char* language;
    const char* address;
  };
  const Case cases[] = {
      {Module("sdk", "AVATARS"), "EN", "sdk/sdk_win32_en.xml"},
      {Module("robo", "AVATARS"), "PT", "modules/agent/characters/robo/robo_win32_pt.xml"},
      {Module("MixedCase", "TOOLS"), "Es", "modules/MixedCase/MixedCase_win32_es.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DownloadPlan::FileListAddress(kBase, c.module, c.language), kBase + c.address);
  }
}

// Covers the choices made for each entry. An intact file is skipped, a database is kept whatever
// its digest, and the list's digest is compared with regard to case, so the lower-cased one counts
// as damage. A file that must be fetched goes to the small list up to 1048575 bytes and to the
// large list from 1048576.
TEST_F(DownloadPlanTest, RepairQueuesOnlyMissingAndDamagedFiles) {
  const QString good = Install("modules/voices/bin/good.dll", "good");
  Install("modules/voices/bin/damaged.dll", "damaged");
  const QString dbDigest = Install("modules/voices/data/user.db", "user data");
  const QString caps = Install("modules/voices/bin/caps.dll", "caps");
  Install("modules/voices/bin/lower.dll", "lower");
  sandbox.write("target/brain.wmv", "video"); // present: its list entry changes nothing

  // Entries inherit what they leave out: inherits.dll takes digest and size from lower.dll, and
  // negative.dll takes the digest BRAIN from the animation's entry, although that entry itself
  // queues nothing.
  fetcher.resources[kBase + "modules/voices/voices_win32_en.xml"] = List({
      Entry("modules/voices/bin/good.dll.7z", "10", good),
      Entry("modules/voices/bin/damaged.dll.7z", "1048575", good),
      Entry("modules/voices/bin/missing.dll.7z", "1048576", "ABC"),
      Entry("modules/voices/data/user.db.7z", "5", "0000", "db"),
      Entry("Modules\\Voices\\Bin\\CAPS.DLL.7z", "20", caps, "exe"),
      Entry("modules/voices/bin/lower.dll.7z", "30", FileMD5(Target() + "modules/voices/bin/lower.dll").toLower()),
      Entry("modules/voices/bin/inherits.dll.7z"), // size, digest and format of the entry before
      Entry("brain.wmv.7z", "999", "BRAIN"),
      Entry("modules/voices/bin/negative.dll.7z", "-1"),
  });
  Plan().BuildFileList({Module("voices", "TOOLS")});

  const QString lowerDigest = FileMD5(Target() + "modules/voices/bin/lower.dll").toLower();
  EXPECT_EQ(target.small, (TFiles{{"modules/voices/bin/damaged.dll.7z", good, 1048575},
                                  {"modules/voices/bin/lower.dll.7z", lowerDigest, 30},
                                  {"modules/voices/bin/inherits.dll.7z", lowerDigest, 30},
                                  {"modules/voices/bin/negative.dll.7z", "BRAIN", -1}}));
  EXPECT_EQ(target.large, (TFiles{{"modules/voices/bin/missing.dll.7z", "ABC", 1048576}}));
  // The total adds up the sizes written in the list, whether or not the file is queued: the
  // skipped good.dll counts its 10 and the animation its 999. The size that inherits.dll takes
  // over is not added a second time, and -1 is subtracted, giving 2098214.
  const qint64 total = 10 + 1048575 + 1048576 + 5 + 20 + 30 + 999 - 1;
  EXPECT_EQ(target.total, total);
  EXPECT_EQ(host.maximum, total);
  EXPECT_EQ(fetcher.textRequests, QStringList{kBase + "modules/voices/voices_win32_en.xml"});

  // One status per installed file that was looked at, in list order.
  EXPECT_EQ(host.statuses, QStringList({"[INSTALL_GETFILELIST]", "[INSTALL_GETMODULEFILELIST]Voices",
                                        "[INSTALL_CANDOWNLOAD] - good.dll", "[INSTALL_CANDOWNLOAD] - damaged.dll",
                                        "[INSTALL_CANDOWNLOAD] - user.db", "[INSTALL_CANDOWNLOAD] - caps.dll",
                                        "[INSTALL_CANDOWNLOAD] - lower.dll"}));
  EXPECT_EQ(host.log.lines(), (QList<LogLine>{{"Getting file list to Download...", "Black"},
                                       {"Accessing " + kBase + "modules/voices/voices_win32_en.xml", "Black"}}));
  EXPECT_TRUE(host.messageBoxes.isEmpty());
}

// The entry is normalised before the disk is checked and before it is queued. The digest 0123 does
// not match the installed file, so it counts as damaged, and even the .7Z ending comes out in
// lower case.
TEST_F(DownloadPlanTest, CapitalsAndBackslashesAreQueuedLowerCasedWithSlashes) {
  Install("modules/voices/bin/caps.dll", "now damaged");
  fetcher.resources[kBase + "modules/voices/voices_win32_en.xml"] =
      List({Entry("Modules\\Voices\\Bin\\CAPS.DLL.7Z", "20", "0123")});
  Plan().BuildFileList({Module("voices", "TOOLS")});
  EXPECT_EQ(FileNames(target.small), QStringList{"modules/voices/bin/caps.dll.7z"});
  EXPECT_TRUE(host.statuses.contains("[INSTALL_CANDOWNLOAD] - caps.dll")); // the installed file was found
}

// The list's entry completes the animation archive that is already queued, matched without regard
// to case, and adds no second item. The size is beyond the signed 32-bit range, so it must be
// carried in 64 bits.
TEST_F(DownloadPlanTest, AnimationEntrySuppliesDigestAndSizeOfTheQueuedArchive) {
  fetcher.resources[kBase + "modules/a/a_win32_en.xml"] = List({Entry("BRAIN.WMV.7z", "4000000000", "BRAINMD5")});
  Plan().BuildFileList({Module("a")});
  EXPECT_EQ(target.large, (TFiles{{"brain.wmv.7z", "BRAINMD5", 4000000000LL}}));
  EXPECT_TRUE(target.small.isEmpty());
}

// The second list holds only urls, so both its entries take digest D1 and size 7 from the list
// before. The total stays 7 because only sizes that are written out are added.
TEST_F(DownloadPlanTest, ValuesCarryOverFromListToListAndRepeatsAreQueuedOnce) {
  fetcher.resources[kBase + "modules/a/a_win32_en.xml"] = List({Entry("shared/x.dll.7z", "7", "D1", "exe")});
  fetcher.resources[kBase + "modules/b/b_win32_en.xml"] =
      List({Entry("shared/x.dll.7z"), Entry("b/only.dll.7z")});
  Plan().BuildFileList({Module("a"), Module("b")});
  EXPECT_EQ(target.small, (TFiles{{"shared/x.dll.7z", "D1", 7}, {"b/only.dll.7z", "D1", 7}}));
  EXPECT_EQ(target.total, 7);
}

// Module b has no resource, so its fetch fails after a has been scanned. The small list keeps what
// a added but has lost the entry from before the plan, and the progress maximum is never set.
TEST_F(DownloadPlanTest, UnreachableListEndsThePlanAndEmptiesTheLargeFileList) {
  fetcher.resources[kBase + "modules/a/a_win32_en.xml"] =
      List({Entry("a/small.dll.7z", "1"), Entry("a/large.dat.7z", "2000000")});
  target.small = {TFile{"before", "", 1}};
  Plan().BuildFileList({Module("a"), Module("b"), Module("c")});

  EXPECT_TRUE(target.large.isEmpty()); // the animation archive and a's large file are gone
  EXPECT_EQ(FileNames(target.small), QStringList{"a/small.dll.7z"});
  EXPECT_FALSE(host.maximum.has_value());
  // The total still holds the sizes read before the failure, 1 + 2000000, even though the large
  // file is no longer queued.
  EXPECT_EQ(target.total, 2000001);
  EXPECT_EQ(host.messageBoxes, QStringList{"[INSTALL_ERRORFILELIST]"});
  const QString address = kBase + "modules/b/b_win32_en.xml";
  EXPECT_EQ(host.LinesIn("Red"),
            (QList<LogLine>{{"Error getting File List to Download.<BR>Cannot open URL " + address +
                                 "<BR>solvane::test::FetchError<BR>",
                             "Red"}}));
  EXPECT_EQ(fetcher.textRequests.size(), 2); // c is not asked for
}

// Unlike a failed fetch, a failed conversion leaves the large list filled. The scan stops at the
// size 1.5, so after.dll is not queued and the list of b is not requested.
TEST_F(DownloadPlanTest, UnparsableListEndsThePlanWithTheListsAsFilled) {
  fetcher.resources[kBase + "modules/a/a_win32_en.xml"] =
      List({Entry("a/one.dll.7z", "1"), Entry("a/two.dat.7z", "2000000"), Entry("a/bad.dll.7z", "1.5"),
            Entry("a/after.dll.7z", "1")});
  fetcher.resources[kBase + "modules/b/b_win32_en.xml"] = List({Entry("b/x.dll.7z", "1")});
  Plan().BuildFileList({Module("a"), Module("b")});

  EXPECT_EQ(FileNames(target.small), QStringList{"a/one.dll.7z"});
  EXPECT_EQ(FileNames(target.large), QStringList({"brain.wmv.7z", "a/two.dat.7z"}));
  EXPECT_FALSE(host.maximum.has_value());
  EXPECT_EQ(host.messageBoxes, QStringList{"Error on parser File List. Please contact support."});
  const auto red = host.LinesIn("Red");
  ASSERT_EQ(red.size(), 1);
  EXPECT_EQ(red[0].Msg, "Error on parser File List.<BR>'1.5' is not a valid integer value<BR>solvane::ConvertError<BR>");
  EXPECT_EQ(fetcher.textRequests.size(), 1);
}

// What the plan could not do is reported, so the pass cannot end as a
// success: a list that cannot be fetched, parsed or holds no file at all is a
// rejected list, named like a file below the target folder; an entry whose
// path would leave the target folder is refused and named as written.
TEST_F(DownloadPlanTest, ListsAndEntriesThePlanCannotUseAreReported) {
  const QString list = kBase + "modules/a/a_win32_en.xml";
  // The optional separates a list that cannot be fetched, which has no value, from one that is
  // fetched but empty. Both are rejected.
  const struct {
    const char* name;
    std::optional<QByteArray> served;
    bool rejected;
    QStringList refused;
  } cases[] = {
      {"unreachable", std::nullopt, true, {}},
      {"not parsable", List({Entry("a/x.dll.7z", "1.5")}), true, {}},
      {"a size beyond 64 bits", List({Entry("a/x.dll.7z", "99999999999999999999")}), true, {}},
      {"empty text", QByteArray(), true, {}},
      {"no file in it", List({}), true, {}},
      {"cut off before the first entry ends", "<files><file><url>a/x.dll.7z</url>", true, {}},
      {"paths outside the target", List({Entry("../../victim.txt.7z", "1"), Entry("a/ok.dll.7z"),
                                          Entry("a/../../../x.7z"), Entry("/etc/passwd.7z")}),
       false, {"../../victim.txt.7z", "a/../../../x.7z", "/etc/passwd.7z"}},
      {"a good list", List({Entry("a/ok.dll.7z", "1")}), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything the plan reads or fills is replaced for each case, so a resource or a rejected
    // name from one case cannot show up in the next.
    fetcher = FakeFetcher();
    if (c.served) fetcher.resources[list] = *c.served;
    target = FakePlanTarget();
    host = RecordingHost();
    Plan().BuildFileList({Module("a")});
    // A rejected list is named by its path below the base address with .7z added, the same form as
    // a queued file.
    EXPECT_EQ(FileNames(target.rejected), c.rejected ? QStringList{"modules/a/a_win32_en.xml.7z"} : QStringList());
    EXPECT_EQ(FileNames(target.refused), c.refused);
    for (const TFile& queued : target.small + target.large) EXPECT_FALSE(queued.FileName.contains(".."));
  }
}

// The abort flag is looked at between entries: f0 is still queued because its check had begun,
// while f1 and f2 are never reached.
TEST_F(DownloadPlanTest, AbortStopsTheScanOfTheCurrentList) {
  // The files have to be installed, since only an installed file produces the status that the
  // callback waits for.
  for (int i = 0; i < 3; ++i) Install(QString("a/f%1.dll").arg(i), "old");
  fetcher.resources[kBase + "modules/a/a_win32_en.xml"] =
      List({Entry("a/f0.dll.7z", "1", "X"), Entry("a/f1.dll.7z", "1", "X"), Entry("a/f2.dll.7z", "1", "X")});
  fetcher.resources[kBase + "modules/b/b_win32_en.xml"] = List({Entry("b/new.dll.7z", "1")});
  // The user cancels while the first installed file is being checked.
  host.onProcessEvents = [this] {
    // The callback runs whenever the host processes events, so the last status is used to tell
    // when f0 is being checked.
    if (host.statuses.last().endsWith("f0.dll")) host.abort = true;
  };
  Plan().BuildFileList({Module("a"), Module("b")});
  EXPECT_EQ(FileNames(target.small), QStringList{"a/f0.dll.7z"});
  EXPECT_EQ(fetcher.textRequests.size(), 2); // b's list is still fetched, but not scanned
}

// The 1048576-byte limit plays no part offline: the 5000000-byte file and the 1-byte file both go
// to the extraction list, in list order behind the animation.
TEST_F(DownloadPlanTest, OfflineReadsListsFromTheMediaAndQueuesEverythingForExtraction) {
  sandbox.write("media/modules/agent/characters/robo/robo_win32_en.xml",
                List({Entry("modules/agent/characters/robo/big.dat.7z", "5000000"), Entry("robo/s.dll.7z", "1")}));
  Plan(false).BuildFileList({Module("robo", "AVATARS")});
  EXPECT_EQ(FileNames(target.extract),
            QStringList({"brain.wmv.7z", "modules/agent/characters/robo/big.dat.7z", "robo/s.dll.7z"}));
  EXPECT_TRUE(target.large.isEmpty());
  EXPECT_TRUE(target.small.isEmpty());
  EXPECT_TRUE(fetcher.textRequests.isEmpty());

  target = FakePlanTarget();

  // There is no list for this module on the media. The failure empties the extraction list,
  // animation included, just as an online failure empties the large list.
  Plan(false).BuildFileList({Module("missing")});
  EXPECT_TRUE(target.extract.isEmpty());
  EXPECT_EQ(host.messageBoxes, QStringList{"[INSTALL_ERRORFILELIST]"});
}

// Calls NeedsDownload directly with a digest function that returns a fixed text, so damaged and
// unreadable files can be tried without real ones. The status appears only when a regular file
// exists, even if the answer is then that no download is needed.
TEST(NeedsDownloadTest, MissingDamagedOrUnreadableFilesAreFetched) {
  test::Sandbox sandbox;
  const QString file = sandbox.write("f.dll", "content");
  QDir().mkpath(sandbox.file("folder.dll"));
  const QString digest = FileMD5(file);
  struct Case {
    const char* what;
    QString path, listDigest, format, current; // current: what the digest function reports
    bool needed;
    bool looked; // the status label named the file
  };
  // Digests are compared exactly, so a lower-case one differs from the upper-case result of
  // FileMD5. The text for an unreadable file matches no list digest and so leads to a download,
  // and the db format overrides a mismatch.
  const Case cases[] = {
      {"missing", sandbox.file("none.dll"), digest, "", digest, true, false},
      {"a folder is no file", sandbox.file("folder.dll"), digest, "", digest, true, false},
      {"same digest", file, digest, "", digest, false, true},
      {"other digest", file, "00", "", digest, true, true},
      {"lower-case list digest", file, digest.toLower(), "", digest, true, true},
      {"database never replaced", file, "00", "db", digest, false, true},
      {"unreadable", file, digest, "", "Invalid hash", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    FakeFetcher fetcher;
    FakePlanTarget target;
    // A local copy for the lambda to capture by value, so the digest function owns its text and
    // does not refer to the table.
    const QString current = c.current;
    DownloadPlan plan(host, fetcher, target, {"", sandbox.path(), "EN", true},
                      [current](const QString&) { return current; });
    EXPECT_EQ(plan.NeedsDownload(c.path, c.listDigest, c.format), c.needed);
    EXPECT_EQ(host.statuses, c.looked ? QStringList{"[INSTALL_CANDOWNLOAD] - " + QFileInfo(c.path).fileName()}
                                      : QStringList());
  }
}

} // namespace
} // namespace solvane
