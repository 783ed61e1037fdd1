#pragma once

#include "support/EnvOverride.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace solvane::test {

// A home of its own below one root folder: the home folder with its desktop,
// the XDG config folder (whose user-dirs.dirs names that desktop), the XDG
// data folder (menu entries, Trash), cache and state folders, and the
// registry store. The constructor creates them (none for an empty root).
class PrivateHome {
public:
  explicit PrivateHome(const QString& root);

  // Folder paths ending in "/".
  QString root() const { return root_; }
  QString home() const { return root_ + "home/"; }
  QString desktop() const { return home() + "Desktop/"; }
  QString configHome() const { return root_ + "config/"; }
  QString dataHome() const { return root_ + "data/"; }
  QString registry() const { return root_ + "registry/"; }

  // Rewrites user-dirs.dirs so that it names another desktop folder.
  void nameDesktop(const QString& folder) const;

  // The variables that point a program at these folders.
  std::vector<std::pair<const char*, QString>> variables() const;
  // Sets them in a child program's environment.
  void applyTo(QProcessEnvironment& environment) const;

private:
  QString root_;
};

// Points this process, and every program it starts, at a private home below
// a fresh temporary folder for the object's lifetime; the previous variables
// come back and the folder is removed afterwards. The shared test main holds
// one for the whole run, so no test reaches the home of whoever runs it; a
// test that needs a home of its own holds another. Without a temporary
// folder nothing changes and valid() is false.
class ScopedHome {
public:
  ScopedHome();

  bool valid() const { return folder_.isValid(); }
  const PrivateHome& operator*() const { return home_; }
  const PrivateHome* operator->() const { return &home_; }

private:
  QTemporaryDir folder_;
  PrivateHome home_;
  std::vector<std::unique_ptr<EnvOverride>> overrides_;
};

} // namespace solvane::test
