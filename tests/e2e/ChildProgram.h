#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace solvane::e2e {

// How one run of a program ended.
struct RunResult {
  bool finished = false;  // exited by itself before the time-out
  bool crashed = false;   // ended by a signal
  int exitCode = -1;
  QString output;         // standard output and error, interleaved
};

// A program run by a test: always bounded in time, killed at the time-out or
// when the object goes (so a failing assertion never leaves it running).
class ChildProgram {
public:
  ChildProgram(const QString& program, const QProcessEnvironment& environment);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool start(const QStringList& arguments, const QString& workingDir = {});
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // Waits up to the given time for the end, reading the output meanwhile (a
  // polling loop uses it as its pause); true when the program has ended.
  bool waitForExit(std::chrono::milliseconds pause);
  // Waits for the end; past the time-out the program is killed.
  RunResult finish(std::chrono::milliseconds timeout);
  // The running program's process id (0 when it does not run).
  qint64 pid() const { return process_.processId(); }
  // SIGKILL, as a power cut or the task manager would end it.
  RunResult killNow();
  // SIGSTOP, then waits (at most ten seconds) until every thread of the
  // program is stopped, so what it wrote to disk holds still; false when it
  // did not stop. release() lets it go on (SIGCONT).
  bool hold();
  void release();

private:
  RunResult result(bool finished);

  QString program_;
  QProcess process_;
};

// Runs a program to its end (or kills it at the time-out).
RunResult RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     std::chrono::milliseconds timeout, const QString& workingDir = {});

} // namespace solvane::e2e
