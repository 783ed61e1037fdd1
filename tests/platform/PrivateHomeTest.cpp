#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace solvane {
namespace {

// The shared test main gives every test program a private home below the
// temporary folder: each place the installer writes into the user's account
// resolves there, never below the home the account really has.
TEST(PrivateHome, EveryPlaceInTheUsersAccountIsBelowTheTestsOwnHome) {
  const QString home = QDir::homePath();
  ASSERT_TRUE(home.endsWith(u"/home")) << home.toStdString();
  const QString root = home.chopped(4);
  EXPECT_TRUE(root.startsWith(QDir::tempPath() + u'/')) << root.toStdString();

  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const QString accountHome = QDir(QFile::decodeName(account->pw_dir)).absolutePath() + u'/';

  const struct {
    const char* place;
    QString path;
    QString expected;
  } cases[] = {
      {"desktop", GetSpecialFolder(SpecialFolder::Desktop), root + "home/Desktop/"},
      {"config", GetSpecialFolder(SpecialFolder::AppData), root + "config/"},
      {"data, menu and Trash", GetSpecialFolder(SpecialFolder::LocalAppData), root + "data/"},
      {"registry store", RegistryFolder(), root + "registry/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    EXPECT_EQ(c.path, c.expected);
    EXPECT_FALSE(c.path.startsWith(accountHome)) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
  }
}

} // namespace
} // namespace solvane
