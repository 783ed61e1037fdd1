#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::test {

// A private temporary folder owned by the fixture and removed with it.
class Sandbox {
public:
  Sandbox() { EXPECT_TRUE(dir_.isValid()) << "cannot create a temporary folder"; }

  // Folder path ending in "/".
  QString path() const { return dir_.path() + "/"; }
  QString file(const QString& relative) const { return path() + relative; }

  // Writes bytes to a file below the sandbox, creating its folders.
  QString write(const QString& relative, const QByteArray& bytes) const {
    const QString full = file(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    f.write(bytes);
    return full;
  }

  static QByteArray read(const QString& full) {
    QFile f(full);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

private:
  QTemporaryDir dir_;
};

} // namespace solvane::test
