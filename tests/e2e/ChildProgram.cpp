#include "e2e/ChildProgram.h"

namespace solvane::e2e {

ChildProgram::ChildProgram(const QString& program, const QProcessEnvironment& environment) : program_(program) {
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

ChildProgram::~ChildProgram() {
  if (running()) killNow();
}

bool ChildProgram::start(const QStringList& arguments, const QString& workingDir) {
  if (!workingDir.isEmpty()) process_.setWorkingDirectory(workingDir);
  process_.start(program_, arguments);
  return process_.waitForStarted(10000);
}

bool ChildProgram::waitForExit(std::chrono::milliseconds pause) {
  return !running() || process_.waitForFinished(static_cast<int>(pause.count()));
}

RunResult ChildProgram::finish(std::chrono::milliseconds timeout) {
  const bool finished = process_.waitForFinished(static_cast<int>(timeout.count()));
  if (!finished) {
    process_.kill();
    process_.waitForFinished(10000);
  }
  return result(finished);
}

RunResult ChildProgram::killNow() {
  process_.kill();
  process_.waitForFinished(10000);
  return result(false);
}

RunResult ChildProgram::result(bool finished) {
  RunResult r;
  r.finished = finished;
  r.crashed = process_.exitStatus() == QProcess::CrashExit;
  r.exitCode = process_.exitCode();
  r.output = QString::fromUtf8(process_.readAll());
  return r;
}

RunResult RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     std::chrono::milliseconds timeout, const QString& workingDir) {
  ChildProgram child(program, environment);
  if (!child.start(arguments, workingDir)) return {};
  return child.finish(timeout);
}

} // namespace solvane::e2e
