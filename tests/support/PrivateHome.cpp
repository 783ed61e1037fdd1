/*
 * Lays out a home below one root folder and turns its paths into environment variables, which go
 * into a child's QProcessEnvironment or, through ScopedHome, into this process.
 */
#include "support/PrivateHome.h"

#include <QDir>
#include <QFile>

namespace solvane::test {

PrivateHome::PrivateHome(const QString& root) : root_(root.isEmpty() || root.endsWith(u'/') ? root : root + u'/') {
  // Without a root these paths would be relative and land in the working directory.
  if (root_.isEmpty()) return;
  for (const QString& folder : {desktop(), configHome(), dataHome(), root_ + "cache/", root_ + "state/", registry()})
    QDir().mkpath(folder);
  // Needs the config folder made above, as QFile creates no folders.
  nameDesktop(desktop().chopped(1));
}

void PrivateHome::nameDesktop(const QString& folder) const {
  QFile dirs(configHome() + "user-dirs.dirs");
  if (dirs.open(QIODevice::WriteOnly | QIODevice::Truncate)) dirs.write("XDG_DESKTOP_DIR=\"" + folder.toUtf8() + "\"\n");
}

std::vector<std::pair<const char*, QString>> PrivateHome::variables() const {
  return {{"HOME", home().chopped(1)},
          {"XDG_CONFIG_HOME", configHome().chopped(1)},
          {"XDG_DATA_HOME", dataHome().chopped(1)},
          {"XDG_CACHE_HOME", root_ + "cache"},
          {"XDG_STATE_HOME", root_ + "state"},
          {"SOLVANE_REGISTRY_DIR", registry().chopped(1)}};
}

void PrivateHome::applyTo(QProcessEnvironment& environment) const {
  for (const auto& [name, value] : variables()) environment.insert(QString::fromLatin1(name), value);
}

ScopedHome::ScopedHome() : home_(folder_.isValid() ? folder_.path() : QString()) {
  if (!folder_.isValid()) return;
  // overrides_ is declared after folder_, so the variables are put back before the folder is
  // removed.
  for (const auto& [name, value] : home_.variables())
    overrides_.push_back(std::make_unique<EnvOverride>(name, QFile::encodeName(value)));
}

} // namespace solvane::test
