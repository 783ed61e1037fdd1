#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace solvane::test {

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards.
class EnvOverride {
public:
  EnvOverride(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
    qputenv(name, value);
  }
  ~EnvOverride() {
    if (previous_)
      qputenv(name_, *previous_);
    else
      qunsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

} // namespace solvane::test
