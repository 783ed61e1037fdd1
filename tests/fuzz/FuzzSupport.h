#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace solvane::fuzz {

// One scratch folder for the whole fuzzing process, removed when it ends.
inline const QString& ScratchDir() {
  static QTemporaryDir dir;
  if (!dir.isValid()) std::abort();
  static const QString path = dir.path() + u'/';
  return path;
}

// An empty folder below the scratch folder, emptied again on every call, so
// that what one input wrote never changes how the next one runs.
inline QString FreshFolder(const QString& name) {
  const QString path = ScratchDir() + name + u'/';
  QDir(path).removeRecursively();
  if (!QDir().mkpath(path)) std::abort();
  return path;
}

inline QByteArray Bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
}

} // namespace solvane::fuzz
