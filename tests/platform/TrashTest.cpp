/*
 * Checks that deleting a folder or file moves it to the user's trash, and that missing or overlong
 * paths are refused. The fixture redirects home, data and current folder into a sandbox; the tests
 * then look for the item at its old place, in the trash and, for strays, in the current folder.
 */
#include "platform/Trash.h"

#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::EnvOverride;
using test::Sandbox;

// A private home and data folder (not created yet), and a private current
// folder, so that nothing reaches the real trash and a misplaced trash folder
// would show.
class TrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(box.file("cwd")));
    ASSERT_TRUE(QDir().mkpath(box.file("home")));
    // The old folder has to be noted before the change, because TearDown returns to it while the
    // sandbox member still exists.
    previousCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(box.file("cwd")));
  }
  void TearDown() override { QDir::setCurrent(previousCurrent); }

  QString trashed(const QString& name) const { return dataHome + "/Trash/files/" + name; }
  // Hidden entries are included, since a trash folder created in the wrong place could have a name
  // that starts with a dot.
  QStringList strayEntries() const { return QDir(box.file("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

  Sandbox box;
  // Must stay between the sandbox it is built from and the override that uses it.
  QString dataHome = box.file("home/.local/share");
  EnvOverride home{"HOME", QFile::encodeName(box.file("home"))};
  EnvOverride data{"XDG_DATA_HOME", QFile::encodeName(dataHome)};
  QString previousCurrent;
};

TEST_F(TrashTest, MovesFoldersAndFilesIntoTheUsersTrash) {
  box.write("target/modules/agent/a.txt", "a");
  box.write("target/modules/agent/sub/b.txt", "b");
  box.write("target/loose.txt", "c");
  const struct {
    // The folder is given with a trailing slash, which must not lead to an empty name in the
    // trash.
    const char* path;
    const char* name;
  } cases[] = {{"target/modules/agent/", "agent"}, {"target/loose.txt", "loose.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(DeleteFolder(box.file(c.path)));
    EXPECT_FALSE(QFileInfo::exists(box.file(c.path)));
    EXPECT_TRUE(QFileInfo::exists(trashed(c.name)));
  }
  EXPECT_EQ(Sandbox::read(trashed("agent/sub/b.txt")), "b");
  EXPECT_TRUE(QFileInfo::exists(dataHome + "/Trash/info/agent.trashinfo"));
  EXPECT_EQ(strayEntries(), QStringList());
}

TEST_F(TrashTest, MissingPathsFail) {
  EXPECT_FALSE(DeleteFolder(box.file("missing/")));
  EXPECT_FALSE(DeleteFolder(QString()));
  EXPECT_EQ(strayEntries(), QStringList());
}

TEST_F(TrashTest, PathsLongerThan254CharactersAreRefused) {
  const QString base = box.file("");
  // Keeps the padding below positive: with a base of 40 characters, a path of 254 gets 214 letters
  // as its file name.
  ASSERT_LT(base.size(), 200);
  const struct {
    qsizetype length;
    bool deleted;
  } cases[] = {{254, true}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const QString path = base + QString(c.length - base.size(), u'n');
    box.write(path.mid(base.size()), "x");
    ASSERT_EQ(path.size(), c.length);
    EXPECT_EQ(DeleteFolder(path), c.deleted);
    // A refused path must still be there, so the refusal happens before anything is moved.
    EXPECT_EQ(QFileInfo::exists(path), !c.deleted);
  }
}

} // namespace
} // namespace solvane
