/*
 * Redirects through an environment variable, which the whole process shares, so overlapping
 * instances must end in reverse order.
 */
#pragma once

#include "support/Sandbox.h"

#include <QByteArray>
#include <QtGlobal>

namespace solvane::test {

// Points the registry store at a private folder for the fixture's lifetime.
class RegistrySandbox {
public:
  // qgetenv returns an empty array for an unset variable as well as an empty one; the flag keeps
  // them apart.
  RegistrySandbox() : previous_(qgetenv("SOLVANE_REGISTRY_DIR")), hadPrevious_(qEnvironmentVariableIsSet("SOLVANE_REGISTRY_DIR")) {
    qputenv("SOLVANE_REGISTRY_DIR", folder_.file("registry").toLocal8Bit());
  }
  ~RegistrySandbox() {
    if (hadPrevious_)
      qputenv("SOLVANE_REGISTRY_DIR", previous_);
    else
      qunsetenv("SOLVANE_REGISTRY_DIR");
  }
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

private:
  Sandbox folder_;
  QByteArray previous_;
  bool hadPrevious_;
};

} // namespace solvane::test
