// The 7z reader against archives made by the real 7-Zip tools, against
// damaged and hostile archives, and on the file system it writes to.
#include "extract/ArchiveErrors.h"
#include "extract/ArchiveCheck.h"
#include "extract/SevenZipReader.h"

#include "ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <string>

namespace solvane {
namespace {

using test::HostileItem;
using test::Sandbox;

mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode;
}

// Sets the process umask for one test and puts the old one back.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

private:
  mode_t old_;
};

void Unpack(const QString& archivePath, const QString& folder) {
  SevenZipReader reader;
  reader.Open(archivePath);
  reader.ExtractAll(folder);
  reader.Close();
}

// ---------------------------------------------------------------------------
// Archives made by 7zz (7-Zip) and 7z (p7zip) unpack byte-exact.

struct ArchiverCase {
  const char* tool;
  const char* method;
  QStringList methodSwitches;
  bool solid;
};

void PrintTo(const ArchiverCase& c, std::ostream* os) {
  *os << c.tool << " " << c.method << (c.solid ? " solid" : " one block per file");
}

std::string CaseName(const testing::TestParamInfo<ArchiverCase>& info) {
  std::string name = std::string(info.param.tool) + "_" + info.param.method + (info.param.solid ? "_solid" : "_blocks");
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<ArchiverCase> ArchiverCases() {
  const std::vector<std::pair<const char*, QStringList>> methods = {
      {"LZMA2", {"-m0=LZMA2"}},
      {"LZMA", {"-m0=LZMA"}},
      {"BCJ+LZMA2", {"-m0=BCJ", "-m1=LZMA2"}},
      {"BCJ+LZMA", {"-m0=BCJ", "-m1=LZMA"}},
  };
  std::vector<ArchiverCase> cases;
  for (const char* tool : {"7zz", "7z"})
    for (const auto& [method, switches] : methods)
      for (bool solid : {true, false}) cases.push_back({tool, method, switches, solid});
  return cases;
}

class ArchiverInterop : public testing::TestWithParam<ArchiverCase> {};

TEST_P(ArchiverInterop, UnpacksByteExact) {
  const ArchiverCase& c = GetParam();
  const QString tool = test::FindTool(c.tool);
  if (tool.isEmpty()) GTEST_SKIP() << c.tool << " is not installed";

  Sandbox box;
  const QString source = box.file("source");
  const qint64 bytes = test::MakeSampleTree(source);
  const QString archivePath = box.file("sample.7z");
  QStringList args = {"a", "-t7z", "-bd"};
  args << c.methodSwitches << (c.solid ? "-ms=on" : "-ms=off") << archivePath << ".";
  ASSERT_TRUE(test::RunTool(tool, args, source));

  SevenZipReader reader;
  reader.Open(archivePath);
  EXPECT_EQ(reader.UnpackedSize(), bytes);
  EXPECT_EQ(reader.ItemCount(), test::TreeListing(source).size());
  reader.ExtractAll(box.file("target/"));
  reader.Close();
  test::ExpectSameTree(source, box.file("target"));
}

INSTANTIATE_TEST_SUITE_P(SevenZipTools, ArchiverInterop, testing::ValuesIn(ArchiverCases()), CaseName);

// ---------------------------------------------------------------------------
// Missing, damaged and truncated archives raise.

struct DamageCase {
  const char* name;
  std::function<void(QByteArray&)> damage; // null: the archive is missing
  bool failsAtOpen;
};

TEST(SevenZipReaderDamage, MissingDamagedAndTruncatedArchivesRaise) {
  const QString tool = test::FindTool("7zz");
  if (tool.isEmpty()) GTEST_SKIP() << "7zz is not installed";
  Sandbox box;
  // Random data stays in stored LZMA2 chunks, so damage in it is found by the
  // CRC alone, not by the decoder.
  box.write("source/random.bin", test::RandomBytes(256 * 1024, 3));
  box.write("source/note.txt", "a note\n");
  ASSERT_TRUE(test::RunTool(tool, {"a", "-t7z", "-bd", "-m0=LZMA2", "-ms=off", box.file("good.7z"), "."}, box.file("source")));
  const QByteArray good = Sandbox::read(box.file("good.7z"));
  ASSERT_GT(good.size(), 256 * 1024);
  EXPECT_TRUE(SevenZipArchiveIntact(box.file("good.7z")));

  const std::vector<DamageCase> cases = {
      {"missing", nullptr, true},
      {"empty file", [](QByteArray& b) { b.clear(); }, true},
      {"not an archive", [](QByteArray& b) { b = "just some text, not an archive\n"; }, true},
      {"truncated to half", [](QByteArray& b) { b.truncate(b.size() / 2); }, true},
      {"last byte cut", [](QByteArray& b) { b.chop(1); }, true},
      {"start header changed", [](QByteArray& b) { b[12] = char(b[12] ^ 0x40); }, true},
      {"end header changed", [](QByteArray& b) { b[b.size() - 6] = char(b[b.size() - 6] ^ 0x01); }, true},
      {"file data changed", [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }, false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = box.file(QString("case-%1.7z").arg(&c - cases.data()));
    if (c.damage) {
      QByteArray bytes = good;
      c.damage(bytes);
      box.write(QFileInfo(path).fileName(), bytes);
    }
    // The check without unpacking finds every damage the unpacking finds.
    EXPECT_FALSE(SevenZipArchiveIntact(path));
    SevenZipReader reader;
    if (c.failsAtOpen) {
      EXPECT_THROW(reader.Open(path), ArchiveError);
      EXPECT_FALSE(reader.IsOpen());
    } else {
      ASSERT_NO_THROW(reader.Open(path));
      EXPECT_THROW(reader.ExtractAll(box.file("target/")), ArchiveError);
    }
  }
}

// ---------------------------------------------------------------------------
// Items that would land outside the target folder are refused before
// anything is written.

TEST(SevenZipReaderSafety, RefusesItemsOutsideTheTargetFolder) {
  Sandbox box;
  const QByteArray absolute = QFile::encodeName(box.file("absolute-evil.txt"));
  const HostileItem harmless{"ok.txt", AE_IFREG, "fine\n", {}};
  const std::vector<std::pair<const char*, HostileItem>> cases = {
      {"parent folder", {"../evil.txt", AE_IFREG, "evil\n", {}}},
      {"parent folder inside a path", {"sub/../../evil.txt", AE_IFREG, "evil\n", {}}},
      {"absolute path", {absolute, AE_IFREG, "evil\n", {}}},
      {"link to the parent folder", {"link", AE_IFLNK, {}, "../evil.txt"}},
      {"link to an absolute path", {"link", AE_IFLNK, {}, "/etc/passwd"}},
      {"link climbing too far", {"a/b/link", AE_IFLNK, {}, "../../../evil.txt"}},
      {"link climbing after a name", {"a/link", AE_IFLNK, {}, "x/../../evil.txt"}},
      {"named pipe", {"pipe", AE_IFIFO, {}, {}}},
  };
  for (const auto& [name, hostile] : cases) {
    SCOPED_TRACE(name);
    const QString archivePath = box.file("hostile.7z");
    QFile::remove(archivePath);
    test::WriteSevenZipWithLibarchive(archivePath, {harmless, hostile});
    const QString target = box.file("root/target/");
    QDir().mkpath(target);

    SevenZipReader reader;
    try {
      reader.Open(archivePath);
      ADD_FAILURE() << "no exception";
      reader.ExtractAll(target);
    } catch (const UnsafeEntryError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromLocal8Bit(hostile.name))) << e.what();
    }
    EXPECT_EQ(test::TreeListing(target), QStringList());
    EXPECT_FALSE(QFileInfo::exists(box.file("root/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(box.file("absolute-evil.txt")));
  }
}

TEST(SevenZipReaderSafety, KeepsLinksThatStayInside) {
  Sandbox box;
  const QString archivePath = box.file("links.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"lib/real.txt", AE_IFREG, "real\n", {}},
                                                  {"bin/tool", AE_IFLNK, {}, "../lib/real.txt"},
                                                  {"same", AE_IFLNK, {}, "./lib/real.txt"}});
  Unpack(archivePath, box.file("target/"));
  EXPECT_EQ(QFileInfo(box.file("target/bin/tool")).symLinkTarget(), QFileInfo(box.file("target/lib/real.txt")).canonicalFilePath());
  EXPECT_EQ(Sandbox::read(box.file("target/bin/tool")), "real\n");
  EXPECT_EQ(Sandbox::read(box.file("target/same")), "real\n");
}

// ---------------------------------------------------------------------------
// What the reader does to the file system.

// Modes are set explicitly: the archive's bits less group and world write
// and less what the umask takes away, never set-uid, set-gid or sticky; a
// folder without write permission is still filled. Every item keeps the
// archive's modification time, folders too (they are finished last).
TEST(SevenZipReaderDisk, KeepsPermissionBitsAndTimesButNeverSetUidOrSetGid) {
  const std::vector<HostileItem> items = {{"bin/setuid-tool", AE_IFREG, "#!/bin/sh\n", {}, 06755},
                                          {"bin/script", AE_IFREG, "#!/bin/sh\n", {}, 0755},
                                          {"shared", AE_IFDIR, {}, {}, 03777},
                                          {"open-to-all.txt", AE_IFREG, "x", {}, 0666},
                                          {"private.txt", AE_IFREG, "x", {}, 0600},
                                          {"sealed", AE_IFDIR, {}, {}, 0555},
                                          {"sealed/inside.txt", AE_IFREG, "in", {}, 0444},
                                          {"sealed/link", AE_IFLNK, {}, "inside.txt"}};
  const struct {
    mode_t umask;
    std::vector<std::pair<const char*, mode_t>> modes;
  } cases[] = {
      {022,
       {{"bin/setuid-tool", 0755}, {"bin/script", 0755}, {"shared", 0755}, {"open-to-all.txt", 0644},
        {"private.txt", 0600}, {"sealed", 0555}, {"sealed/inside.txt", 0444}}},
      // A umask that grants group and world write changes nothing.
      {0,
       {{"bin/setuid-tool", 0755}, {"shared", 0755}, {"open-to-all.txt", 0644}, {"sealed", 0555}}},
      {077,
       {{"bin/setuid-tool", 0700}, {"shared", 0700}, {"open-to-all.txt", 0600}, {"sealed", 0500},
        {"sealed/inside.txt", 0400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
    ScopedUmask mask(c.umask);
    Sandbox box;
    const QString archivePath = box.file("modes.7z");
    test::WriteSevenZipWithLibarchive(archivePath, items);
    const QString target = box.file("target/");
    Unpack(archivePath, target);
    for (const auto& [name, expected] : c.modes) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ModeOf(target + name) & 07777, expected);
    }
    EXPECT_EQ(Sandbox::read(target + "sealed/link"), "in");
    for (const HostileItem& item : items) {
      SCOPED_TRACE(item.name.constData());
      struct stat st {};
      ASSERT_EQ(lstat(QFile::encodeName(target + item.name).constData(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    }
    // Lets the sandbox remove the sealed folder.
    chmod(QFile::encodeName(target + "sealed").constData(), 0700);
  }
}

TEST(SevenZipReaderDisk, ReplacesExistingFilesWithoutWritingThroughLinks) {
  Sandbox box;
  const QString target = box.file("target/");
  box.write("target/readme.txt", "old contents that are longer than the new ones\n");
  QFile(target + "readme.txt").setPermissions(QFileDevice::ReadOwner);
  box.write("target/keep.txt", "kept\n");
  box.write("outside.txt", "outside\n");
  QDir().mkpath(target + "sub");
  ASSERT_TRUE(QFile::link(box.file("outside.txt"), target + "sub/file"));

  const QString archivePath = box.file("new.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"readme.txt", AE_IFREG, "new\n", {}}, {"sub/file", AE_IFREG, "inside\n", {}}});
  Unpack(archivePath, target);

  EXPECT_EQ(Sandbox::read(target + "readme.txt"), "new\n");
  EXPECT_EQ(Sandbox::read(target + "keep.txt"), "kept\n");
  EXPECT_FALSE(QFileInfo(target + "sub/file").isSymLink());
  EXPECT_EQ(Sandbox::read(target + "sub/file"), "inside\n");
  EXPECT_EQ(Sandbox::read(box.file("outside.txt")), "outside\n");
}

// A link already on disk in the middle of an item's path is never followed:
// the item is refused and nothing lands where the link points.
TEST(SevenZipReaderDisk, RefusesToWriteThroughALinkOnTheWay) {
  Sandbox box;
  const QString target = box.file("target/");
  QDir().mkpath(target);
  QDir().mkpath(box.file("elsewhere"));
  ASSERT_TRUE(QFile::link(box.file("elsewhere"), target + "sub"));

  const QString archivePath = box.file("through.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"first.txt", AE_IFREG, "1", {}}, {"sub/file", AE_IFREG, "x", {}}});
  SevenZipReader reader;
  reader.Open(archivePath);
  try {
    reader.ExtractAll(target);
    ADD_FAILURE() << "no exception";
  } catch (const ArchiveError& e) {
    EXPECT_TRUE(e.message().contains("sub/file")) << e.what();
  }
  EXPECT_EQ(test::TreeListing(box.file("elsewhere")), QStringList());
  EXPECT_EQ(Sandbox::read(target + "first.txt"), "1");
}

TEST(SevenZipReaderDisk, ChecksFreeSpaceBeforeWriting) {
  Sandbox box;
  const QString archivePath = box.file("space.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"a.bin", AE_IFREG, QByteArray(1000, 'a'), {}},
                                                  {"sub/b.bin", AE_IFREG, QByteArray(500, 'b'), {}}});
  const struct {
    const char* name;
    qint64 available;
    bool fits;
  } cases[] = {{"one byte short", 1499, false}, {"exactly enough", 1500, true}, {"unknown", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox run;
    run.write("target/earlier.txt", "from an earlier archive\n");
    QString probed;
    SevenZipReader reader([&](const QString& folder) {
      probed = folder;
      return c.available;
    });
    reader.Open(archivePath);
    EXPECT_EQ(reader.UnpackedSize(), 1500);
    if (c.fits) {
      reader.ExtractAll(run.file("target/"));
      EXPECT_EQ(Sandbox::read(run.file("target/sub/b.bin")), QByteArray(500, 'b'));
    } else {
      EXPECT_THROW(reader.ExtractAll(run.file("target/")), DiskSpaceError);
      EXPECT_EQ(test::TreeListing(run.file("target")), QStringList{"earlier.txt"});
    }
    EXPECT_EQ(probed, QFileInfo(run.file("target")).canonicalFilePath());
  }
}

// The installer's own files (state, log, report) are not the product's: an
// item at one, or one that would turn one into a folder, is refused before
// anything is written, like an item outside the folder.
TEST(SevenZipReaderSafety, RefusesItemsThatWouldReplaceTheInstallersOwnFiles) {
  Sandbox box;
  const HostileItem harmless{"database/logs/notes.txt", AE_IFREG, "product's own\n", {}};
  const std::vector<std::pair<const char*, HostileItem>> cases = {
      {"the log", {"database/logs/installlog.html", AE_IFREG, "forged\n", {}}},
      {"the log, written roundabout", {"./database//logs/./installlog.html", AE_IFREG, "forged\n", {}}},
      {"the state file as a link", {"install.xml", AE_IFLNK, {}, "database/logs/notes.txt"}},
      {"the state file as a folder", {"install.xml/x", AE_IFREG, "forged\n", {}}},
      {"the report", {"database/logs/report.html", AE_IFREG, "forged\n", {}}},
  };
  ExtractionLimits limits;
  limits.reserved = {"install.xml", "database/logs/installlog.html", "database/logs/report.html"};
  for (const auto& [name, hostile] : cases) {
    SCOPED_TRACE(name);
    const QString archivePath = box.file("hostile.7z");
    QFile::remove(archivePath);
    test::WriteSevenZipWithLibarchive(archivePath, {harmless, hostile});
    Sandbox run;
    run.write("target/install.xml", "state\n");
    run.write("target/database/logs/installlog.html", "log\n");

    SevenZipReader reader;
    reader.SetLimits(limits);
    EXPECT_THROW(reader.Open(archivePath), UnsafeEntryError);
    EXPECT_EQ(Sandbox::read(run.file("target/install.xml")), "state\n");
    EXPECT_EQ(Sandbox::read(run.file("target/database/logs/installlog.html")), "log\n");
    EXPECT_FALSE(QFileInfo::exists(run.file("target/database/logs/notes.txt")));
  }
  // Beside them the product may put what it likes.
  const QString archivePath = box.file("fine.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {harmless, {"install.xml.txt", AE_IFREG, "ok\n", {}}});
  Sandbox run;
  SevenZipReader reader;
  reader.SetLimits(limits);
  reader.Open(archivePath);
  reader.ExtractAll(run.file("target/"));
  EXPECT_EQ(Sandbox::read(run.file("target/database/logs/notes.txt")), "product's own\n");
}

// An archive may not unpack to more than its catalogue allows: what it
// declares is checked before anything is written, what it writes as it goes.
TEST(SevenZipReaderSafety, AnArchiveUnpackingToMoreThanItsBoundRaises) {
  Sandbox box;
  const QString archivePath = box.file("big.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"a.bin", AE_IFREG, QByteArray(300000, 'a'), {}},
                                                  {"b.bin", AE_IFREG, QByteArray(300000, 'b'), {}}});
  const struct {
    const char* name;
    qint64 bound;
    bool fits;
  } cases[] = {{"one byte short", 599999, false}, {"exactly enough", 600000, true}, {"no bound", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox run;
    SevenZipReader reader;
    ExtractionLimits limits;
    limits.maxUnpacked = c.bound;
    reader.SetLimits(limits);
    if (c.fits) {
      reader.Open(archivePath);
      reader.ExtractAll(run.file("target/"));
      EXPECT_EQ(Sandbox::read(run.file("target/b.bin")), QByteArray(300000, 'b'));
      continue;
    }
    EXPECT_THROW(reader.Open(archivePath), ArchiveTooLargeError);
    EXPECT_FALSE(QFileInfo::exists(run.file("target")));

    // Sizes an archive declares can lie: the bytes written are counted too,
    // and the writing stops at the bound.
    reader.SetLimits({});
    reader.Open(archivePath);
    reader.SetLimits(limits);
    EXPECT_THROW(reader.ExtractAll(run.file("target/")), ArchiveTooLargeError);
    qint64 written = 0;
    for (const QString& name : test::TreeListing(run.file("target")))
      written += QFileInfo(run.file("target/" + name)).size();
    EXPECT_LE(written, c.bound);
  }
}

// Reading an archive through, as a mirror's bytes are read before they are
// taken, finds what unpacking would find and writes nothing.
TEST(SevenZipReaderSafety, TestAllReadsEveryItemAndWritesNothing) {
  Sandbox box;
  const QString archivePath = box.file("t.7z");
  const QByteArray data = test::RandomBytes(200000, 7);
  test::WriteSevenZipWithLibarchive(archivePath, {{"a.bin", AE_IFREG, data, {}}});
  SevenZipReader reader;
  reader.Open(archivePath);
  reader.TestAll();

  ExtractionLimits limits;
  limits.maxUnpacked = 199999;
  reader.SetLimits(limits);
  EXPECT_THROW(reader.TestAll(), ArchiveTooLargeError);

  // The same size, one byte changed in the middle of the packed data.
  QByteArray bytes = Sandbox::read(archivePath);
  bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
  const QString tampered = box.write("tampered.7z", bytes);
  SevenZipReader second;
  EXPECT_THROW(
      {
        second.Open(tampered);
        second.TestAll();
      },
      ArchiveError);
  EXPECT_EQ(test::TreeListing(box.path()), (QStringList{"t.7z", "tampered.7z"}));
}

// In the "C" locale libarchive cannot convert a non-ASCII name; the reader
// must raise rather than write the item under an empty or wrong name.
TEST(SevenZipReaderDisk, NameThatTheLocaleCannotHoldRaises) {
  Sandbox box;
  const QString archivePath = box.file("names.7z");
  test::WriteSevenZipWithLibarchive(archivePath, {{"plain.txt", AE_IFREG, "x", {}}, {"caf\xc3\xa9.txt", AE_IFREG, "y", {}}});
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  SevenZipReader reader;
  EXPECT_THROW(reader.Open(archivePath), ArchiveError);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(test::TreeListing(box.path()), QStringList{"names.7z"});
}

} // namespace
} // namespace solvane
