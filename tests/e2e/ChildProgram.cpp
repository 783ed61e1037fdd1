/*
 * Runs a child process through QProcess with time-limited waits and collects its output and exit
 * state in a RunResult. A caller starts it, may poll or hold it, then ends it with finish() or
 * killNow(), both of which read the outcome through result(). Holding relies on Linux's /proc to
 * see the state of the threads.
 */
#include "e2e/ChildProgram.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <thread>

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
  // waitForFinished() returns false for a process that has already ended, so the state is checked
  // first.
  return !running() || process_.waitForFinished(static_cast<int>(pause.count()));
}

RunResult ChildProgram::finish(std::chrono::milliseconds timeout) {
  const bool finished = process_.waitForFinished(static_cast<int>(timeout.count()));
  if (!finished) {
    process_.kill();
    // SIGKILL takes effect asynchronously; result() needs the ended process's status and last
    // output.
    process_.waitForFinished(10000);
  }
  return result(finished);
}

RunResult ChildProgram::killNow() {
  process_.kill();
  process_.waitForFinished(10000);
  return result(false);
}

namespace {

// Every thread of the process is in the stopped state ("T" in its stat line).
bool AllThreadsStopped(qint64 pid) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Without this, an empty listing would pass the loop and count as stopped.
  if (threads.isEmpty()) return false;
  for (const QString& thread : threads) {
    QFile file(tasks + u'/' + thread + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = file.readAll();
    // The name in parentheses may itself hold ")": in "42 (a) b) T" the last one is at 8, the
    // state at 10.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || stat.mid(close + 2, 1) != "T") return false;
  }
  return true;
}

} // namespace

bool ChildProgram::hold() {
  const qint64 id = pid();
  // kill() with id 0 would signal the test's own process group.
  if (id <= 0 || ::kill(static_cast<pid_t>(id), SIGSTOP) != 0) return false;
  // 20000 sleeps of 500 microseconds add up to ten seconds.
  for (int i = 0; i < 20000; ++i) {
    if (AllThreadsStopped(id)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

void ChildProgram::release() {
  if (pid() > 0) ::kill(static_cast<pid_t>(pid()), SIGCONT);
}

RunResult ChildProgram::result(bool finished) {
  RunResult r;
  r.finished = finished;
  r.crashed = process_.exitStatus() == QProcess::CrashExit;
  r.exitCode = process_.exitCode();
  // readAll() empties the buffer, so a later result holds only newer output.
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
