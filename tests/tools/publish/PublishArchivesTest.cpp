// Every archive unpacks to exactly the product's files, and the file lists
// lead the installer's repair plan to exactly the files that need fetching.
#include "PublishFixture.h"

#include "catalog/TSAXParser.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

// Publishes the small product afresh for each test into a server tree (out) and a media tree, both
// below the sandbox. The tests then compare the published archives and lists with FilesFor, which
// gives the expected files of a module and language.
class PublishArchivesTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteSmallProduct(product());
    PublishOrFail(product(), out(), media());
  }
  QString product() const { return box.file(QStringLiteral("product/")); }
  QString out() const { return box.file(QStringLiteral("out/")); }
  QString media() const { return box.file(QStringLiteral("media/")); }
  QString install() const { return out() + QStringLiteral("release/install/"); }
  QString update() const { return out() + QStringLiteral("release/update/"); }

  // Unpacks into a fresh folder and checks that it holds exactly `files`.
  void ExpectArchiveHolds(const QString& archive, const QList<FixtureFile>& files) {
    SCOPED_TRACE(archive.toStdString());
    // Each call gets its own numbered folder, since ListFiles below would count leftovers of an
    // earlier archive as extra files.
    const QString folder = box.file(QStringLiteral("unpacked-%1/").arg(++unpacked));
    Unpack(archive, folder);
    QStringList expected;
    for (const FixtureFile& f : files) {
      expected.append(f.path);
      EXPECT_EQ(ReadBytes(folder + f.path), f.bytes) << f.path.toStdString();
      EXPECT_EQ(QFileInfo(folder + f.path).isExecutable(), f.executable) << f.path.toStdString();
    }
    expected.sort();
    // Catches extra files, and also a missing empty one: ReadBytes gives the same empty result for
    // an absent file as for empty.txt.
    EXPECT_EQ(ListFiles(folder), expected);
  }

  Sandbox box;
  int unpacked = 0;
};

const QStringList kModules{QStringLiteral("kernel"), QStringLiteral("agent"), QStringLiteral("liora"),
                           QStringLiteral("sdk"), QStringLiteral("extras")};

// Must agree with the manifest, where extras is limited to EN,PT; the other modules have no
// languages line and are expected in all three.
QStringList LanguagesOf(const QString& module) {
  if (module == u"extras") return {QStringLiteral("EN"), QStringLiteral("PT")};
  return {QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")};
}

// Path of a module's list below the update or media folder: kernel with EN gives
// modules/kernel/kernel_win32_en.xml, while sdk and liora lie in folders of their own, as in
// modules/agent/characters/liora/liora_win32_pt.xml.
QString FileListOf(const QString& module, const QString& language) {
  const QString tail = module + QStringLiteral("_win32_") + language.toLower() + QStringLiteral(".xml");
  if (module == u"sdk") return QStringLiteral("sdk/") + tail;
  if (module == u"liora") return QStringLiteral("modules/agent/characters/liora/") + tail;
  return QStringLiteral("modules/") + module + u'/' + tail;
}

TEST_F(PublishArchivesTest, ModuleArchivesHoldTheirLanguagesFiles) {
  for (const QString& module : kModules)
    for (const QString& language : LanguagesOf(module))
      ExpectArchiveHolds(install() + module + QStringLiteral("_win32_") + language.toLower() + QStringLiteral(".7z"),
                         FilesFor(module, language));
  // The voices are split by language; the common files go everywhere.
  EXPECT_EQ(FilesFor(QStringLiteral("agent"), QStringLiteral("EN")).size(), 3);
  // EN has the icon, the common DLL and the enu voice; ES has no voice in the fixture, which
  // leaves the first two.
  EXPECT_EQ(FilesFor(QStringLiteral("agent"), QStringLiteral("ES")).size(), 2);
}

TEST_F(PublishArchivesTest, UpdateArchivesHoldOneFileAtItsPath) {
  for (const FixtureFile& f : SmallProductFiles()) ExpectArchiveHolds(update() + f.path + QStringLiteral(".7z"), {f});
  // The animation belongs to no module, hence the empty name, and is expected at the archive's
  // root although the product keeps it under video/.
  const FixtureFile animation{QString(), QStringLiteral("brain.wmv"), SmallProductAnimation(), false, {}};
  ExpectArchiveHolds(install() + QStringLiteral("brain.wmv.7z"), {animation});
  ExpectArchiveHolds(update() + QStringLiteral("brain.wmv.7z"), {animation});
}

// Checks two archives with a separate program, so a mistake that SevenZipReader would tolerate can
// still show. 7zz is tried before 7z, and with neither installed the test is skipped, not failed.
TEST_F(PublishArchivesTest, SevenZipUnpacksThemToo) {
  QString tool = QStandardPaths::findExecutable(QStringLiteral("7zz"));
  if (tool.isEmpty()) tool = QStandardPaths::findExecutable(QStringLiteral("7z"));
  if (tool.isEmpty()) GTEST_SKIP() << "neither 7zz nor 7z is installed";
  for (const QString& archive : {install() + QStringLiteral("kernel_win32_en.7z"), install() + QStringLiteral("agent_win32_pt.7z")}) {
    SCOPED_TRACE(archive.toStdString());
    const QString folder = box.file(QStringLiteral("7z-%1/").arg(++unpacked));
    QProcess run;
    // -y answers the prompts, as nobody is there to reply, and -o takes its folder without a space
    // between.
    run.start(tool, {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + folder, archive});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();
    const QString module = QFileInfo(archive).fileName().section(u'_', 0, 0);
    const QString language = archive.contains(QStringLiteral("_en.")) ? QStringLiteral("EN") : QStringLiteral("PT");
    QStringList expected;
    for (const FixtureFile& f : FilesFor(module, language)) {
      expected.append(f.path);
      EXPECT_EQ(ReadBytes(folder + f.path), f.bytes) << f.path.toStdString();
    }
    expected.sort();
    EXPECT_EQ(ListFiles(folder), expected);
  }
}

struct ListEntry {
  QString url, size, format, MD5;
};

// Reads a file list the way the repair plan does: the raw inner text of the
// start tags url, size, format and MD5 (exact names), one entry per end tag
// "file".
QList<ListEntry> ReadFileList(const QString& path) {
  TSAXParser parser;
  parser.setXML(QString::fromUtf8(ReadBytes(path)));
  QList<ListEntry> entries;
  ListEntry current;
  while (parser.Scan()) {
    if (parser.CurPartType() == TPartType::ptStartTag) {
      const QString& tag = parser.Curname();
      if (tag == u"url") current.url = parser.CurContent();
      else if (tag == u"size") current.size = parser.CurContent();
      else if (tag == u"format") current.format = parser.CurContent();
      else if (tag == u"MD5") current.MD5 = parser.CurContent();
    } else if (parser.CurPartType() == TPartType::ptEndTag && parser.Curname() == u"file") {
      entries.append(current);
      // Starting empty keeps a tag missing from the next entry from taking over this entry's
      // value.
      current = {};
    }
  }
  return entries;
}

TEST_F(PublishArchivesTest, FileListsCarryUrlSizeFormatAndUpperCaseDigest) {
  for (const QString& module : kModules) {
    for (const QString& language : LanguagesOf(module)) {
      SCOPED_TRACE((module + u' ' + language).toStdString());
      QList<ListEntry> entries = ReadFileList(update() + FileListOf(module, language));
      ASSERT_FALSE(entries.isEmpty());
      EXPECT_EQ(ReadBytes(media() + FileListOf(module, language)), ReadBytes(update() + FileListOf(module, language)));

      // The animation's digest and size travel in the list of the first
      // module each language installs: here the core's.
      if (module == u"kernel") {
        // Taken out of the list, so that the remaining entries line up index by index with
        // FilesFor.
        const ListEntry brain = entries.takeFirst();
        EXPECT_EQ(brain.url, QStringLiteral("brain.wmv.7z"));
        EXPECT_EQ(brain.MD5, Md5Upper(SmallProductAnimation()));
        EXPECT_EQ(brain.size.toLongLong(), QFileInfo(update() + QStringLiteral("brain.wmv.7z")).size());
      }
      const QList<FixtureFile> files = FilesFor(module, language);
      // Fatal on a mismatch, because the loop indexes both lists with one counter. The loop also
      // pins the order: entries must follow FilesFor, sorted by path.
      ASSERT_EQ(entries.size(), files.size());
      for (qsizetype i = 0; i < files.size(); ++i) {
        const FixtureFile& f = files[i];
        const ListEntry& e = entries[i];
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_EQ(e.url, f.path + QStringLiteral(".7z"));
        // size is that of the packed .7z, which is what gets fetched, while MD5 below is taken
        // over the unpacked file, which is what lies in an installation.
        EXPECT_EQ(e.size.toLongLong(), QFileInfo(update() + e.url).size());
        EXPECT_GT(e.size.toLongLong(), 0);
        EXPECT_EQ(e.MD5, Md5Upper(f.bytes));
        // memory.db is the file that the manifest's db line names. It is listed as DB, and the
        // repair test relies on a changed DB file being left alone.
        EXPECT_EQ(e.format, f.path.endsWith(QStringLiteral("memory.db")) ? QStringLiteral("DB") : QStringLiteral("FILE"));
      }
    }
  }
}

// What a fresh installation leaves below the target: the animation, the
// selected modules' files, and the icon the catalogue reader copies for every
// module, the unselected "extras" included.
QStringList InstalledFiles(const QString& language) {
  QStringList paths{QStringLiteral("brain.wmv"), QStringLiteral("modules/extras/images/icon.png")};
  for (const QString& module : kModules)
    if (module != u"extras")
      for (const FixtureFile& f : FilesFor(module, language)) paths.append(f.path);
  paths.sort();
  return paths;
}

TEST_F(PublishArchivesTest, RepairPlanFetchesExactlyTheDamagedAndMissingFiles) {
  // install is where the archives of a first installation come from, repair where the plan looks
  // for lists and replacement files. The server keeps them in two trees, media in one; using EN
  // for one and PT for the other covers both voices.
  struct Source {
    QString label, install, repair, language;
  } sources[] = {{QStringLiteral("server"), install(), update(), QStringLiteral("EN")},
                 {QStringLiteral("media"), media(), media(), QStringLiteral("PT")}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.label.toStdString());
    const QString target = box.file(s.label + QStringLiteral("-target/"));

    // A fresh installation: the animation and every selected module's archive.
    const TModules modules = ReadCatalog(s.install, target, s.language);
    Unpack(s.install + QStringLiteral("brain.wmv.7z"), target);
    for (const TModule& m : modules)
      if (m.selected) Unpack(s.install + m.name + QStringLiteral("_win32_") + s.language.toLower() + QStringLiteral(".7z"), target);
    // The extras icon in this list comes from ReadCatalog, not from an archive, so the catalogue
    // has to be read into the target first.
    EXPECT_EQ(ListFiles(target), InstalledFiles(s.language));
    EXPECT_TRUE(PlanRepair(s.repair, target, modules, s.language).isEmpty()) << "an intact installation fetches nothing";

    // Damage: same size other bytes, a deleted file, a changed voice, and a
    // changed DB-format file, which a repair must leave alone.
    const QString voice = s.language == u"EN"
                              ? QStringLiteral("modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat")
                              : QStringLiteral("modules/agent/voices/languages/ptb/speech/components/synth_raquel_full_vssq5_f22.dat");
    // box.write takes a path relative to the sandbox, so the sandbox prefix is cut off target. The
    // length 1100000 equals the original's and only the seed differs (99, not 1), so a comparison
    // of sizes alone would miss this damage.
    box.write(target.mid(box.path().size()) + QStringLiteral("modules/kernel/data/knowledge.bin"), PseudoRandom(1100000, 99));
    QFile::remove(target + QStringLiteral("sdk/include/solvane.h"));
    box.write(target.mid(box.path().size()) + voice, "short");
    box.write(target.mid(box.path().size()) + QStringLiteral("modules/kernel/data/memory.db"), "the user's own data");

    const TFiles queued = PlanRepair(s.repair, target, modules, s.language);
    QStringList names;
    for (const TFile& f : queued) {
      names.append(f.FileName);
      EXPECT_EQ(f.size, QFileInfo(s.repair + f.FileName).size()) << f.FileName.toStdString();
    }
    names.sort();
    QStringList expected{QStringLiteral("modules/kernel/data/knowledge.bin.7z"), QStringLiteral("sdk/include/solvane.h.7z"),
                         voice + QStringLiteral(".7z")};
    expected.sort();
    EXPECT_EQ(names, expected);

    // Unpacking what the plan queued repairs the installation.
    for (const TFile& f : queued) Unpack(s.repair + f.FileName, target);
    EXPECT_TRUE(PlanRepair(s.repair, target, modules, s.language).isEmpty());
    // The exists check passes over files this installation never had, such as the other language's
    // voice and the readme of extras; memory.db is passed over because it still holds the user's
    // text.
    for (const FixtureFile& f : SmallProductFiles())
      if (!f.path.endsWith(QStringLiteral("memory.db")) && QFileInfo::exists(target + f.path)) {
        EXPECT_EQ(ReadBytes(target + f.path), f.bytes) << f.path.toStdString();
      }
  }
}

} // namespace
} // namespace solvane::test

namespace solvane::test {
namespace {

// Turns the core's selection off, so that agent becomes the first selected module, and expects the
// animation's entry to move to agent's list.
TEST(PublishAnimationEntryTest, TravelsWithTheFirstModuleEachLanguageInstalls) {
  Sandbox box;
  const QString product = box.file(QStringLiteral("product/"));
  WriteSmallProduct(product);
  QString manifest = SmallProductManifest();
  // The text must match the manifest literally: if it is reworded there, replace changes nothing
  // and the kernel expectation below fails.
  manifest.replace(QStringLiteral("group = core\nselected = true"), QStringLiteral("group = core\nselected = false"));
  // Overwrites the manifest WriteSmallProduct wrote, so it has to come after that call and before
  // publishing.
  box.write(QStringLiteral("product/product.ini"), manifest.toUtf8());
  const QString out = box.file(QStringLiteral("out/"));
  PublishOrFail(product, out);
  const QString update = out + QStringLiteral("release/update/");

  for (const QString& language : {QStringLiteral("EN"), QStringLiteral("ES")}) {
    SCOPED_TRACE(language.toStdString());
    // Gives a count, not a yes or no, so an entry listed twice fails as well.
    const auto hasAnimation = [&](const QString& module) {
      const QList<ListEntry> entries = ReadFileList(update + FileListOf(module, language));
      return std::count_if(entries.cbegin(), entries.cend(),
                           [](const ListEntry& e) { return e.url == u"brain.wmv.7z"; });
    };
    EXPECT_EQ(hasAnimation(QStringLiteral("kernel")), 0);
    EXPECT_EQ(hasAnimation(QStringLiteral("agent")), 1);
    EXPECT_EQ(hasAnimation(QStringLiteral("sdk")), 0);

    // A repair without the animation gets its digest and size from that list.
    const QString target = box.file(QStringLiteral("target-") + language + u'/');
    const TModules modules = ReadCatalog(update, target, language);
    const TFiles queued = PlanRepair(update, target, modules, language);
    ASSERT_FALSE(queued.isEmpty());
    // No archive was unpacked into target, so the plan has module files to queue too; the
    // animation must come before them.
    EXPECT_EQ(queued.first().FileName, QStringLiteral("brain.wmv.7z"));
    EXPECT_EQ(queued.first().MD5, Md5Upper(SmallProductAnimation()));
    EXPECT_EQ(queued.first().size, QFileInfo(update + QStringLiteral("brain.wmv.7z")).size());
  }
}

} // namespace
} // namespace solvane::test
