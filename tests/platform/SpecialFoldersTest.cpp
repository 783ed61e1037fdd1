/*
 * Checks that the folder lookup follows the user's environment and the XDG user directory file.
 * Home, configuration and data folders are redirected into a sandbox, then each kind of folder is
 * looked up and compared with its path there.
 */
#include "platform/SpecialFolders.h"

#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace solvane {
namespace {

using test::EnvOverride;
using test::Sandbox;

TEST(GetSpecialFolder, FoldersFollowTheUsersXdgSettingsAndEndInSlash) {
  Sandbox box;
  const QString home = box.file("home");
  const QString config = box.file("config");
  // The folder names differ from the usual English ones, so a lookup that guessed "Desktop" would
  // fail. "$HOME" must expand to the overridden home.
  box.write("config/user-dirs.dirs",
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EnvOverride homeVar("HOME", QFile::encodeName(home));
  EnvOverride configVar("XDG_CONFIG_HOME", QFile::encodeName(config));
  EnvOverride dataVar("XDG_DATA_HOME", QFile::encodeName(box.file("data")));

  const struct {
    const char* name;
    SpecialFolder folder;
    QString path;
  } cases[] = {
      {"program files", SpecialFolder::ProgramFiles, ::geteuid() == 0 ? QString("/opt/") : home + "/.local/opt/"},
      {"desktop", SpecialFolder::Desktop, home + "/Schreibtisch/"},
      {"roaming data", SpecialFolder::AppData, config + "/"},
      {"local data", SpecialFolder::LocalAppData, box.file("data/")},
      {"documents", SpecialFolder::Personal, home + "/Dokumente/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetSpecialFolder(c.folder), c.path);
  }
}

} // namespace
} // namespace solvane
