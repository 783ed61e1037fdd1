#include "platform/Process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <memory>
#include <unistd.h>

namespace solvane {
namespace {

void Configure(QProcess& process, const QString& program, const QStringList& arguments, bool hidden) {
  process.setProgram(program);
  process.setArguments(arguments);
  if (hidden) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
  }
}

} // namespace

bool RunAndWait(const QString& Program, const QString& Parameters) {
  auto process = std::make_unique<QProcess>();
  Configure(*process, Program, QProcess::splitCommand(Parameters), true);
  process->start();
  if (!process->waitForStarted(-1)) return false;

  if (QCoreApplication::instance() == nullptr) {
    process->waitForFinished(-1);
    return true;
  }
  // A nested loop returns when the program ends, and also when the
  // application quits: QCoreApplication::exit() ends every running loop of the
  // thread, and a loop started after it returns at once.
  QEventLoop loop;
  QObject::connect(process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
  if (process->state() != QProcess::NotRunning) loop.exec();

  if (process->state() != QProcess::NotRunning) {
    // Quitting: destroying the QProcess would kill the program, so hand the
    // object to the program's lifetime instead.
    QProcess* running = process.release();
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
  }
  return true;
}

bool StartProgram(const QString& Program, const QString& Parameters, const QString& WorkingDir, bool Elevated,
                  bool Hidden) {
  QStringList arguments = QProcess::splitCommand(Parameters);
  QString program = Program;
  if (Elevated && ::geteuid() != 0) {
    arguments.prepend(Program);
    program = QStringLiteral("pkexec");
  }
  QProcess process;
  Configure(process, program, arguments, Hidden);
  if (!WorkingDir.isEmpty()) process.setWorkingDirectory(WorkingDir);
  return process.startDetached();
}

} // namespace solvane
