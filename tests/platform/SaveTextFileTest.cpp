/*
 * Checks how text is saved: its encoding, its line ends and what happens when the file cannot be
 * written. Files are prepared in a sandbox and compared afterwards byte by byte. A file locked by
 * someone else gives false, while a path that cannot be written raises FileWriteError.
 */
#include "platform/SaveTextFile.h"

#include "platform/FlockHolder.h"
#include "support/Sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/file.h>

namespace solvane {
namespace {

using test::FlockHolder;
using test::Sandbox;

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);

TEST(SaveTextFileUTF8, WritesMarkAndCrLfLinesReplacingTheFile) {
  Sandbox box;
  // The old 300 bytes are longer than the 45 that replace them, so leftovers of the old text would
  // show at the end.
  const QString path = box.write("install.xml", QByteArray(300, 'o'));
  EXPECT_TRUE(SaveTextFileUTF8(path, QString::fromUtf8("<install>\n<file name=\"é\"/>\n</install>")));
  EXPECT_EQ(Sandbox::read(path), Utf8Bom + "<install>\r\n<file name=\"\xC3\xA9\"/>\r\n</install>\r\n");

  const QString fresh = box.file("new.xml");
  // An existing CR LF must not be doubled, and the missing final line end is added.
  EXPECT_TRUE(SaveTextFileUTF8(fresh, "a\r\nb"));
  EXPECT_EQ(Sandbox::read(fresh), Utf8Bom + "a\r\nb\r\n");
}

TEST(SaveTextFileUTF8, AFileHeldByAnotherProgramStaysUntouched) {
  Sandbox box;
  const QByteArray old("old contents\n");
  const QString path = box.write("install.xml", old);
  FlockHolder holder(path, LOCK_EX);
  ASSERT_TRUE(holder.locked());
  EXPECT_FALSE(SaveTextFileUTF8(path, "new"));
  EXPECT_EQ(Sandbox::read(path), old);
  // A refused save must not leave a temporary file beside the target either.
  EXPECT_EQ(QDir(box.path()).entryList(QDir::Files), QStringList{"install.xml"});

  holder.release();
  EXPECT_TRUE(SaveTextFileUTF8(path, "new"));
  EXPECT_EQ(Sandbox::read(path), Utf8Bom + "new\r\n");
}

TEST(SaveTextFile, UsesTheGivenEncodingAndRaisesWriteErrors) {
  Sandbox box;
  const QString path = box.file("ansi.txt");
  EXPECT_TRUE(SaveTextFile(path, QString::fromUtf8("café"), TextEncoding::Ansi));
  EXPECT_EQ(Sandbox::read(path), "caf\xE9\r\n");
  EXPECT_THROW(SaveTextFile(box.file("missing/out.txt"), "x", TextEncoding::Utf8), FileWriteError);
}

} // namespace
} // namespace solvane
