#pragma once

#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace solvane::test {

// Writes a small shell script that stands in for a real program: it appends
// one line to `record` per run, each argument in brackets ("[a][b c]") and,
// with `withFolder`, " in <working folder>"; then prints `output` and exits
// with `exitCode`. Returns the script's path.
inline QString WriteFakeProgram(const Sandbox& sandbox, const QString& relative, const QString& record,
                                const QString& output = {}, int exitCode = 0, bool withFolder = false) {
  QString script = "#!/bin/sh\n"
                   "line=''\n"
                   "for a in \"$@\"; do line=\"$line[$a]\"; done\n";
  if (withFolder) script += "line=\"$line in $(pwd)\"\n";
  script += "printf '%s\\n' \"$line\" >> '" + record + "'\n";
  if (!output.isEmpty()) script += "printf '%s\\n' '" + output + "'\n";
  script += QString("exit %1\n").arg(exitCode);
  const QString path = sandbox.write(relative, script.toUtf8());
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  return path;
}

// The lines a fake program recorded, one per run.
inline QStringList RecordedRuns(const QString& record) {
  QFile f(record);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace solvane::test
