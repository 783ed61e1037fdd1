/*
 * Checks RunAndWait() and StartProgram() by running real system programs and looking at what they
 * leave behind: files in a sandbox, or entries under /proc. RunAndWait() is expected to process
 * events while it waits, and to return early when the application quits. StartProgram() returns
 * before the program has done its work, so its tests poll with waitFor().
 */
#include "platform/Process.h"

#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace solvane {
namespace {

using test::Sandbox;
using test::waitFor;

QStringList Entries(const Sandbox& box) { return QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

TEST(RunAndWait, TrueWhenTheProgramRanWhateverItsExitCode) {
  // The result tells whether the program could be started, not whether it succeeded: /bin/false
  // exits with 1 and still gives true.
  const struct {
    const char* program;
    bool ran;
  } cases[] = {
      {"/bin/true", true},
      {"/bin/false", true},
      {"true", true}, // found on PATH
      {"/nonexistent/program", false},
      {"solvane-no-such-program", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(RunAndWait(c.program, QString()), c.ran);
  }
}

TEST(RunAndWait, ParametersReachTheProgramVerbatimWithoutAShell) {
  Sandbox box;
  // A shell would split this name at the semicolon or run the touch inside it, and the folder
  // would then hold other entries than the two expected. The double quotes added below keep its
  // spaces in one argument.
  const QString name = "a;b&&c|d $(touch x) `id` >e *?~ 'q' \\n";
  ASSERT_TRUE(RunAndWait("/usr/bin/touch", "\"" + box.file(name) + "\" " + box.file("second")));
  QStringList expected{name, "second"};
  expected.sort();
  EXPECT_EQ(Entries(box), expected);
}

TEST(RunAndWait, WaitsUntilTheProgramEndsWhileEventsAreProcessed) {
  Sandbox box;
  const QString output = box.file("zeros");
  ASSERT_TRUE(RunAndWait("dd", "if=/dev/zero \"of=" + output + "\" bs=1M count=32"));
  EXPECT_EQ(QFileInfo(output).size(), 32 * 1024 * 1024) << "returned before the program ended";

  bool eventHandled = false;
  // A zero timer fires only when an event loop runs, so the flag can be set only from inside the
  // wait.
  QTimer::singleShot(0, [&eventHandled] { eventHandled = true; });
  ASSERT_TRUE(RunAndWait("sleep", "0.3"));
  EXPECT_TRUE(eventHandled) << "the wait did not process queued events";
}

// The children of this process whose command line is exactly the given arguments.
QList<pid_t> ChildrenRunning(const QByteArray& commandLine) {
  QList<pid_t> found;
  const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    QFile stat("/proc/" + entry + "/stat");
    QFile cmdline("/proc/" + entry + "/cmdline");
    if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray statText = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // splitting starts after the last. "123 (sleep) S 77" leaves "S" and "77", which makes field 1
    // the parent's id.
    const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields.at(1).toInt() == ::getpid() && cmdline.readAll() == commandLine)
      found.append(pid);
  }
  return found;
}

TEST(RunAndWait, ReturnsWhenTheApplicationQuitsAndLeavesTheProgramRunning) {
  // /proc ends each argument with a zero byte: 14 + 1 + 9 + 1 = 25. The length is given because
  // the text would otherwise stop at the first zero, and the literal is split so that the digits
  // do not join the \0 escape.
  const QByteArray commandLine("/usr/bin/sleep\0" "1000.4711\0", 25);
  bool returned = false;
  bool result = false;
  QTimer::singleShot(0, [&] {
    // Queued before RunAndWait() starts, so the quit arrives while that call is waiting inside
    // exec().
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    result = RunAndWait("/usr/bin/sleep", "1000.4711");
    returned = true;
  });
  // Bound: should the quit be ignored, end the program so the test cannot hang.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&commandLine] {
    for (const pid_t pid : ChildrenRunning(commandLine)) ::kill(pid, SIGKILL);
  });
  watchdog.start(30000);
  QCoreApplication::exec();

  const QList<pid_t> running = ChildrenRunning(commandLine);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(result);
  EXPECT_EQ(running.size(), 1) << "the program should still run after the early return";
  for (const pid_t pid : running) ::kill(pid, SIGTERM);
  // Once the program is reaped its QProcess deletes itself.
  EXPECT_TRUE(waitFor([&running] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const pid_t pid : running) {
      // An ended child keeps its /proc entry until its parent reaps it, so a missing entry shows
      // that this has happened.
      if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return false;
    }
    return true;
  }));
  // Deferred deletions normally wait for an event loop, and none runs here any more, so they are
  // sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(StartProgram, StartsWithoutWaitingInTheWorkingFolder) {
  Sandbox box;
  EXPECT_TRUE(StartProgram("/usr/bin/touch", "\"" + box.file("absolute $x") + "\"", QString(), false, true));
  EXPECT_TRUE(StartProgram("touch", "relative", box.path(), false, true));
  // Both starts return before touch has necessarily made its file, so the entries are compared
  // only once two exist.
  EXPECT_TRUE(waitFor([&box] { return Entries(box).size() == 2; }));
  EXPECT_EQ(Entries(box), (QStringList{"absolute $x", "relative"}));
  EXPECT_FALSE(StartProgram("/nonexistent/program", QString(), QString(), false, true));
  EXPECT_FALSE(StartProgram("touch", "x", box.file("missing-folder"), false, true));
}

TEST(StartProgram, ElevatedStartAsRootIsAPlainStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "would ask for a password through pkexec";
  Sandbox box;
  EXPECT_TRUE(StartProgram("touch", "elevated", box.path(), true, true));
  EXPECT_TRUE(waitFor([&box] { return QFile::exists(box.file("elevated")); }));
}

} // namespace
} // namespace solvane
