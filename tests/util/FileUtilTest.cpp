/*
 * Runs the file helpers against real files and compares exact bytes, sizes and line lists. Text is
 * split into lines at each kind of line end, and writing joins the lines again with CR LF behind
 * the mark of the encoding. The write tests also check what a failed write leaves behind: the old
 * target must be intact and no temporary file may stay in its folder. Each test that touches the
 * disk has its own Sandbox, so they share no files.
 */
#include "support/QStringPrinter.h"
#include "util/FileUtil.h"

#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::Sandbox;

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);

// An empty folder has to stay empty, because adding a slash would turn it into the root folder.
TEST(WithSlash, EndsAFolderInOneSlashAndLeavesNoFolderEmpty) {
  const struct {
    QString folder, expected;
  } cases[] = {{"", ""}, {"/", "/"}, {"/opt", "/opt/"}, {"/opt/", "/opt/"}, {"relative/dir", "relative/dir/"}};
  for (const auto& c : cases) EXPECT_EQ(WithSlash(c.folder), c.expected) << c.folder.toStdString();
}

TEST(GetFileSizeByName, SizesOfFilesFoldersAndMissingPaths) {
  Sandbox box;
  box.write("empty", {});
  box.write("five", "12345");
  QDir().mkpath(box.file("folder"));
  // A missing path gives -1, so it differs from an empty file. A folder gives 0, so a size of 0
  // alone does not prove that the path is a file.
  const struct {
    const char* relative;
    qint64 size;
  } cases[] = {{"missing", -1}, {"missing/below", -1}, {"empty", 0}, {"five", 5}, {"folder", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(GetFileSizeByName(box.file(c.relative)), c.size);
  }
  EXPECT_EQ(GetFileSizeByName(QString()), -1);
}

TEST(GetFileSizeByName, SizesAboveFourGibibytes) {
  Sandbox box;
  const QString path = box.write("sparse", {});
  // The LL suffix makes the product 64 bits wide. The size is 5368709123; cut to 32 bits it would
  // read as 1073741827.
  const qint64 size = 5LL * 1024 * 1024 * 1024 + 3;
  QFile file(path);
  // Growing the file by resize() writes no data, so a file system with sparse files needs hardly
  // any space for it.
  ASSERT_TRUE(file.resize(size)) << "sparse files not supported here";
  EXPECT_EQ(GetFileSizeByName(path), size);
}

// CR LF counts as one break, a lone CR or LF as one each. In "a\n\r" that makes two breaks, so an
// empty line follows "a". A break at the end of the text closes the last line and opens no further
// one, which is why "\n" gives one empty line and not two.
TEST(SplitTextLines, BreaksAtEveryLineEndKind) {
  const struct {
    QString text;
    QStringList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"a\r\r\n", {"a", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(SplitTextLines(c.text), c.lines);
  }
}

TEST(WriteTextFile, WritesByteOrderMarkAndCrLfLines) {
  Sandbox box;
  // Each line gets a CR LF, including a last line that had no line end, while empty text has no
  // lines and leaves just the mark. The UTF-16 arrays give their length because they contain zero
  // bytes: 2 for the mark, 2 for the letter and 4 for CR LF make 8.
  const struct {
    const char* name;
    QString text;
    TextEncoding encoding;
    QByteArray bytes;
  } cases[] = {
      {"utf8 lf", "a\nb", TextEncoding::Utf8, Utf8Bom + "a\r\nb\r\n"},
      {"utf8 crlf kept", "a\r\nb\r\n", TextEncoding::Utf8, Utf8Bom + "a\r\nb\r\n"},
      {"utf8 empty text", "", TextEncoding::Utf8, Utf8Bom},
      {"utf8 empty line", "\n", TextEncoding::Utf8, Utf8Bom + "\r\n"},
      {"utf8 non-ascii", QString::fromUtf8("é\n€"), TextEncoding::Utf8, Utf8Bom + "\xC3\xA9\r\n\xE2\x82\xAC\r\n"},
      {"utf16le", QString::fromUtf8("é"), TextEncoding::Utf16LE, QByteArray("\xFF\xFE\xE9\x00\r\x00\n\x00", 8)},
      {"utf16be", QString::fromUtf8("é"), TextEncoding::Utf16BE, QByteArray("\xFE\xFF\x00\xE9\x00\r\x00\n", 8)},
      {"ansi has no mark", QString::fromUtf8("é€\rx"), TextEncoding::Ansi, "\xE9\x80\r\nx\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so each case after the first also replaces the file of the one
    // before.
    const QString path = box.file("out.txt");
    WriteTextFile(path, c.text, c.encoding);
    EXPECT_EQ(Sandbox::read(path), c.bytes);
  }
}

// The new content is 9 bytes long: 3 for the mark, 4 for the text and 2 for CR LF. Writing over
// the old 4000 bytes without cutting the file would leave a tail of "z".
TEST(WriteTextFile, ReplacesALongerFileCompletely) {
  Sandbox box;
  const QString path = box.write("state.xml", QByteArray(4000, 'z'));
  WriteTextFile(path, "<a/>", TextEncoding::Utf8);
  EXPECT_EQ(Sandbox::read(path), Utf8Bom + "<a/>\r\n");
  EXPECT_EQ(QDir(box.path()).entryList(QDir::Files), QStringList{"state.xml"}) << "temporary file left behind";
}

// A missing parent folder is an error and is not created on the way. A folder in the target's
// place is an error too, and its contents must survive.
TEST(WriteTextFile, FailuresRaiseAndLeaveTheTargetAlone) {
  Sandbox box;
  QDir().mkpath(box.file("folder"));
  box.write("folder/inside", "keep");
  EXPECT_THROW(WriteTextFile(box.file("missing/out.txt"), "x", TextEncoding::Utf8), FileWriteError);
  EXPECT_THROW(WriteTextFile(box.file("folder"), "x", TextEncoding::Utf8), FileWriteError);
  EXPECT_EQ(Sandbox::read(box.file("folder/inside")), "keep");
  EXPECT_FALSE(QFileInfo::exists(box.file("missing")));
}

// A 64 KiB tmpfs of the sandbox's own; mounting needs root, so the test
// that uses it skips elsewhere.
class SmallDrive {
 public:
  explicit SmallDrive(const QString& folder) : folder_(folder) {
    // The mount point has to exist before mount() is called.
    QDir().mkpath(folder_);
    mounted_ = geteuid() == 0 &&
               ::mount("tmpfs", folder_.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0;
  }
  // Only a mount that succeeded is undone. MNT_DETACH takes the drive out of the folder tree at
  // once, even if a file on it is still open.
  ~SmallDrive() {
    if (mounted_) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  QString folder_;
  bool mounted_ = false;
};

TEST(WriteBytesFile, AFullDriveLeavesTheOldFileAsItWas) {
  Sandbox box;
  // Declared after the sandbox, so it is destroyed first and the drive is unmounted before the
  // sandbox goes.
  SmallDrive drive(box.file("drive"));
  if (!drive.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const QString path = box.file("drive/state.xml");
  WriteBytesFile(path, "old state");
  // Another program takes the rest of the drive.
  QFile filler(box.file("drive/filler"));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  // Unbuffered writes reach the drive directly, so the first one that cannot store all 4096 bytes
  // ends the loop with the drive full.
  while (filler.write(QByteArray(4096, 'f')) == 4096) {}
  filler.close();

  // Small enough to sit in the write buffer: write() succeeds and only the
  // flush can tell that the bytes did not reach the drive.
  const QByteArray newState(2048, 'n');
  EXPECT_THROW(WriteBytesFile(path, newState), FileWriteError);
  EXPECT_EQ(Sandbox::read(path), "old state");

  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The write itself must report full success here, so the failure below can come only from
  // FlushAndCommit.
  ASSERT_EQ(file.write(newState), newState.size());
  QString error;
  EXPECT_FALSE(FlushAndCommit(file, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Sandbox::read(path), "old state");
  EXPECT_EQ(QDir(box.file("drive")).entryList(QDir::Files), (QStringList{"filler", "state.xml"}))
      << "temporary file left behind";
}

// Name and type are matched without regard to case. A missing resource gives the same empty text
// as an empty one, so a caller cannot tell the two apart by the result.
TEST(ReadResourceText, DecodesByMarkAndJoinsLinesWithCrLf) {
  const struct {
    const char* name;
    const char* type;
    QString text;
  } cases[] = {
      {"REPORT", "HTML", QString::fromUtf8("<html>\r\n<body>%INSTALL_REPORT% é</body>\r\n</html>\r\n")},
      {"Report", "html", QString::fromUtf8("<html>\r\n<body>%INSTALL_REPORT% é</body>\r\n</html>\r\n")},
      {"ANSI", "TEXT", QString::fromUtf8("café €\r\nline2\r\nline3\r\n")},
      {"utf16le", "text", QString::fromUtf8("aé\r\nb\r\n")},
      {"UTF16BE", "TEXT", QString::fromUtf8("aé\r\nb\r\n")},
      {"EMPTY", "TEXT", ""},
      {"MISSING", "TEXT", ""},
      {"REPORT", "MISSING", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.name);
    EXPECT_EQ(ReadResourceText(c.name, c.type), c.text);
  }
}

} // namespace
} // namespace solvane
