#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace solvane::test {

// Sets an environment variable for the scope's lifetime, then restores it.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (wasSet_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  QByteArray previous_;
  bool wasSet_;
};

} // namespace solvane::test
