/*
 * Drives the last steps of an installation with a recording host, a recording firewall and fake
 * programs in a sandbox, then compares what each of them noted. Whole passes enter through
 * FinishInstallation, which goes from waiting for the extractions over the voices and the firewall
 * to the shortcut and the start of the product; other tests call CreateIconsAndLaunch,
 * ShrinkMemory or StartBrainAnimation alone. Log entries and host calls are compared as lists, so
 * their order is part of the expectation. Started programs show only in the files their scripts
 * append to.
 */
#include "integration/FinishSequence.h"

#include "FakeProgram.h"
#include "RecordingFinishHost.h"
#include "RecordingFirewall.h"
#include "platform/Registry.h"
#include "support/EnvOverride.h"
#include "support/PrivateHome.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace solvane {
namespace {

using test::RecordedRuns;
using test::WriteFakeProgram;

// Tests install the synth_samantha file and then look for this key to tell whether the voice
// registration ran.
constexpr auto kSamanthaToken =
    "SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\VocalizerAutoSamanthaPremiumHigh_22kHz";

// The sizes in a memory line differ from run to run, so it is recognised by its fixed beginning
// only.
bool IsMemoryLine(const QString& entry) { return entry.startsWith("Black: Kernel - Memory Manager<BR>"); }

// The list is taken by value, so removing entries here leaves the recorded log untouched.
QStringList WithoutMemoryLines(QStringList entries) {
  entries.removeIf(IsMemoryLine);
  return entries;
}

class FinishSequenceTest : public ::testing::Test {
protected:
  // Both folder names contain a blank, so a path passed on without proper quoting would show up as
  // split arguments or a wrong working folder. The kernel and updater scripts also record their
  // working folder, msiexec only its arguments.
  FinishSequenceTest() {
    host.targetDir = sandbox.file("my target/solvane/");
    host.path = sandbox.file("installer folder/");
    QDir().mkpath(host.targetDir);
    QDir().mkpath(host.path);
    WriteFakeProgram(sandbox, "bin/msiexec", sandbox.file("msiexec.txt"));
    WriteFakeProgram(sandbox, "my target/solvane/modules/kernel/bin/win32/kernel.exe", sandbox.file("kernel.txt"), {},
                     0, true);
    WriteFakeProgram(sandbox, "my target/solvane/modules/updater/bin/win32/up.exe", sandbox.file("updater.txt"), {}, 0,
                     true);
  }

  QString Desktop() const { return home->desktop(); }
  QString Shortcut() const { return Desktop() + "Solvane.desktop"; }
  // The content is a single byte: these tests depend on the file being there, not on what it
  // holds.
  void Install(const QString& relative) const { sandbox.write("my target/solvane/" + relative, "x"); }
  QStringList Runs(const char* program) const { return RecordedRuns(sandbox.file(program)); }
  QStringList Entries() const { return WithoutMemoryLines(log.entries()); }

  // Elevated starts go straight to the program only for root; otherwise
  // pkexec asks for a password, which a test cannot answer.
  static bool StartsAreObservable() { return ::geteuid() == 0; }

  // Members are initialised in this order and destroyed in reverse. The sandbox comes first
  // because the PATH value is built from it, and host and firewall come before the log reference
  // and the sequence that are made from them.
  test::Sandbox sandbox;
  // The registry store and the desktop, per test.
  test::ScopedHome home;
  // The sandbox's bin folder goes in front of the inherited PATH, so the fake msiexec is found
  // first while the system's own tools stay reachable for the scripts.
  test::EnvOverride path{"PATH", sandbox.file("bin").toLocal8Bit() + ":" + qgetenv("PATH")};
  test::RecordingFinishHost host;
  test::RecordingLog& log = host.log;
  test::RecordingFirewall firewall;
  FinishSequence sequence{host, firewall};
};

TEST_F(FinishSequenceTest, AnOnlinePassRunsEveryStepInOrder) {
  // The first file makes the runtime package step call msiexec, the second gives the registration
  // a voice to enter.
  Install("modules/agent/voices/vcredist.msi");
  Install("modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat");

  sequence.FinishInstallation();

  ASSERT_FALSE(log.entries().isEmpty());
  // Entries() filters the memory lines out, so their place at the head of the log has to be
  // checked on the unfiltered list.
  EXPECT_TRUE(IsMemoryLine(log.entries().first()));
  EXPECT_EQ(Entries(), QStringList({"Black: Installing Voices...",
                                    "Black: Installing Visual C++ 2005 redistributable...",
                                    "Black: Starting Voice register...", "Black: Adding firewall exception...",
                                    "Black: Starting icon creation...", "Blue: Loading Solvane..."}));
  EXPECT_EQ(host.calls, QStringList({"WaitForExtractions", "CheckInstallation",
                                     "SetProgressCaption phrase of INSTALL_CREATINGICONS", "SetProgressToMaximum",
                                     "Close"}));

  // The runtime package was installed quietly, its path one argument.
  EXPECT_EQ(Runs("msiexec.txt"), QStringList({"[/i][" + host.targetDir + "modules/agent/voices/vcredist.msi][/quiet]"}));
  EXPECT_TRUE(ReadRegistryString(RegistryRoot::LocalMachine, kSamanthaToken, "VoiceName").has_value());

  const QString t = host.targetDir;
  using Entry = test::RecordingFirewall::Entry;
  // Protocol 6 is TCP, which is why the same port is recorded as "8000/tcp" further down.
  FirewallPortEntry port{"Solvane", 6, 8000, 0, true};
  // The order counts: both programs, then the port, then the updater. The refusal test relies on
  // it when it picks the entry that fails by its position.
  EXPECT_EQ(firewall.added, QList<Entry>({FirewallApplicationEntry{t + "solvane.exe", "Solvane", 0, 2, true},
                                          FirewallApplicationEntry{t + "modules/kernel/bin/win32/kernel.exe", "Solvane",
                                                                   0, 2, true},
                                          port,
                                          FirewallApplicationEntry{t + "modules/updater/bin/win32/up.exe",
                                                                   "Solvane - Updater", 0, 2, true}}));
  EXPECT_TRUE(QFileInfo(Shortcut()).isExecutable());

  // GTEST_SKIP leaves the test at once, so everything that can be checked without root has to
  // stand above this line.
  if (!StartsAreObservable()) GTEST_SKIP() << "elevated starts need pkexec when not root";
  // The core program was started (not awaited) in the installer's folder.
  EXPECT_TRUE(test::waitFor([&] { return !Runs("kernel.txt").isEmpty(); }));
  // No brackets stand before " in " because the program gets no arguments. absolutePath() drops
  // the trailing slash of host.path, as pwd prints none.
  EXPECT_EQ(Runs("kernel.txt"), QStringList({" in " + QDir(host.path).absolutePath()}));
  EXPECT_TRUE(Runs("updater.txt").isEmpty());
}

TEST_F(FinishSequenceTest, AReportStopsThePassBeforeTheVoices) {
  // An offline pass without failed files never asks for CheckInstallation, as the next test shows;
  // with failedFiles set it does. Both cases therefore reach the check, and checkResult = false
  // makes it stop the pass.
  struct Case {
    const char* label;
    bool online;
    bool failedFiles;
  } const cases[] = {
      {"online repair with damaged files", true, false},
      {"offline pass that lost an archive", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own host, so its calls and log start empty. The firewall, the registry
    // and the desktop are shared and must still be untouched after every round.
    test::RecordingFinishHost reportingHost;
    reportingHost.targetDir = host.targetDir;
    reportingHost.online = c.online;
    reportingHost.failedFiles = c.failedFiles;
    reportingHost.checkResult = false;
    test::RecordingLog& reportingLog = reportingHost.log;
    // With a voice in place, the missing registry key below proves that the step was not reached,
    // not that there was nothing to register.
    Install("modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat");

    FinishSequence(reportingHost, firewall).FinishInstallation();

    EXPECT_TRUE(WithoutMemoryLines(reportingLog.entries()).isEmpty());
    // The list ends with the check: no caption, no progress and above all no Close follows a
    // report.
    EXPECT_EQ(reportingHost.calls, QStringList({"WaitForExtractions", "CheckInstallation"}));
    EXPECT_TRUE(firewall.added.isEmpty());
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, kSamanthaToken));
    EXPECT_FALSE(QFileInfo::exists(Shortcut()));
    EXPECT_TRUE(Runs("kernel.txt").isEmpty());
  }
}

TEST_F(FinishSequenceTest, OfflineGoesFromWaitingStraightToTheVoices) {
  host.online = false;
  sequence.FinishInstallation();
  // Only the first two calls are compared: the caption follows the waiting directly, with no
  // CheckInstallation in between.
  EXPECT_EQ(host.calls.mid(0, 2), QStringList({"WaitForExtractions", "SetProgressCaption phrase of INSTALL_CREATINGICONS"}));
  EXPECT_EQ(Entries().first(), "Black: Installing Voices...");
}

// The runtime package exists for Windows only: here its absence is the
// normal case, logged plainly, and the voices register all the same.
TEST_F(FinishSequenceTest, AMissingRuntimePackageIsLoggedAsNotNeededAndTheVoicesStillRegister) {
  Install("modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat");
  sequence.FinishInstallation();
  EXPECT_EQ(Entries().mid(0, 3), QStringList({"Black: Installing Voices...",
                                              "Black: Visual C++ 2005 redistributable not needed on this system.",
                                              "Black: Starting Voice register..."}));
  EXPECT_TRUE(Entries().filter("Red:").isEmpty()) << Entries().join('\n').toStdString();
  // Without the package file msiexec must not be called at all; its record file is then never
  // created, which RecordedRuns reads as no runs.
  EXPECT_TRUE(Runs("msiexec.txt").isEmpty());
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::LocalMachine, kSamanthaToken));
}

TEST_F(FinishSequenceTest, ADictationPackageStartsTheUpdaterInsteadOfTheProduct) {
  // The package is accepted in either of two places, and each must be enough by itself.
  for (const char* package : {"ears/dictation/install/dictation.msi", "modules/dictation/install/dictation.msi"}) {
    SCOPED_TRACE(package);
    test::RecordingFinishHost dictationHost;
    dictationHost.targetDir = host.targetDir;
    // The rounds share the target folder and the updater's record. Without this clean-up the
    // second round would find the first round's package and its recorded run, and would pass
    // without testing its own path.
    QDir(host.targetDir + "ears").removeRecursively();
    QDir(host.targetDir + "modules/dictation").removeRecursively();
    QFile::remove(sandbox.file("updater.txt"));
    Install(package);
    test::RecordingLog& dictationLog = dictationHost.log;

    FinishSequence(dictationHost, firewall).CreateIconsAndLaunch();

    const QStringList entries = dictationLog.entries();
    EXPECT_TRUE(entries.contains("Blue: Installing Dictation..."));
    EXPECT_FALSE(entries.contains("Blue: Loading Solvane..."));
    EXPECT_EQ(dictationHost.calls.last(), "Close");
    // A skip would end the test here; continue still lets the second package and the kernel check
    // after the loop run.
    if (!StartsAreObservable()) continue;
    EXPECT_TRUE(test::waitFor([&] { return !Runs("updater.txt").isEmpty(); }));
    // The switch arrives as one argument. This host has no path set, and the updater runs in the
    // test process's own current folder.
    EXPECT_EQ(Runs("updater.txt"), QStringList({"[-DRAGON] in " + QDir::currentPath()}));
  }
  EXPECT_TRUE(Runs("kernel.txt").isEmpty());
}

TEST_F(FinishSequenceTest, AFirewallRefusalEndsTheBlockWithOneRedLine) {
  // failAt counts additions from 0, so entry 0, solvane.exe, is still recorded and entry 1 is
  // refused; that leaves exactly one entry in firewall.added.
  firewall.failAt = 1; // the core program's entry

  sequence.FinishInstallation();

  EXPECT_EQ(firewall.added.size(), 1);
  EXPECT_EQ(Entries().filter("firewall"),
            QStringList({"Black: Adding firewall exception...", "Red: Error on adding firewall exception!"}));
  const QStringList entries = Entries();
  const qsizetype error = entries.indexOf("Red: Error on adding firewall exception!");
  ASSERT_GE(error, 0);
  // A refusal ends only the firewall step: the shortcut comes next. value() gives an empty string
  // past the end of the list, so a log that stops early fails the comparison instead of reading
  // out of range.
  EXPECT_EQ(entries.value(error + 1), "Black: Starting icon creation...");
  EXPECT_EQ(host.calls.last(), "Close");
}

// Firewalls of this system filter by port: the program entries are skipped
// without a red line and port 8000 is still opened (and recorded as opened
// by the installation); a port open before is left as it is and not
// recorded; with no active firewall one plain line says so and nothing is
// added.
TEST_F(FinishSequenceTest, FirewallEntriesFollowWhatTheFirewallCanHold) {
  using Entry = test::RecordingFirewall::Entry;
  const QString t = host.targetDir;
  const FirewallPortEntry port{"Solvane", 6, 8000, 0, true};
  // The three flags set up the recording firewall; added, lines and opened are what the pass must
  // leave in the firewall, the log and the host.
  struct Case {
    const char* what;
    bool active, programs, portOpen;
    QList<Entry> added;
    QStringList lines;  // the firewall step's log lines, up to the shortcut
    QStringList opened; // ports recorded as the installation's
  };
  const Case cases[] = {
      {"port-only firewall (firewalld, ufw)", true, false, false, {port}, {"Black: Adding firewall exception..."},
       {"8000/tcp"}},
      {"port-only firewall, the port open before", true, false, true, {},
       {"Black: Adding firewall exception...", "Black: Firewall port 8000 is open already; left as it is."}, {}},
      {"no active firewall", false, false, false, {},
       {"Black: Adding firewall exception...", "Black: No active firewall (firewalld or ufw): nothing to add."}, {}},
      {"a firewall with program entries", true, true, false,
       {FirewallApplicationEntry{t + "solvane.exe", "Solvane", 0, 2, true},
        FirewallApplicationEntry{t + "modules/kernel/bin/win32/kernel.exe", "Solvane", 0, 2, true}, port,
        FirewallApplicationEntry{t + "modules/updater/bin/win32/up.exe", "Solvane - Updater", 0, 2, true}},
       {"Black: Adding firewall exception..."}, {"8000/tcp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Firewall and host are new in each round, so added entries and opened ports of one case
    // cannot count for the next.
    test::RecordingFirewall kind;
    kind.active = c.active;
    kind.programEntries = c.programs;
    kind.portOpen = c.portOpen;
    test::RecordingFinishHost kindHost;
    kindHost.targetDir = host.targetDir;
    test::RecordingLog& kindLog = kindHost.log;
    FinishSequence(kindHost, kind).FinishInstallation();
    EXPECT_EQ(kind.added, c.added);
    EXPECT_EQ(kindHost.openedPorts, c.opened);
    const QStringList entries = WithoutMemoryLines(kindLog.entries());
    const qsizetype from = entries.indexOf("Black: Adding firewall exception...");
    const qsizetype to = entries.indexOf("Black: Starting icon creation...");
    // indexOf gives -1 for a missing line, and mid() would then cut out a misleading piece; the
    // assertions stop the test before that.
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    // The slice starts at the firewall line and stops before the icon line. With the port open
    // before, the two lie 2 apart, so mid(from, 2) gives the heading and the "open already" line.
    EXPECT_EQ(entries.mid(from, to - from), c.lines);
    EXPECT_TRUE(entries.filter("Red:").isEmpty()) << entries.join('\n').toStdString();
  }
}

TEST_F(FinishSequenceTest, TheShortcutReplacesAnOldOne) {
  // The old entry names another place, so any rest of it in the new file means that the shortcut
  // was appended to or left alone.
  QFile old(Shortcut());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("[Desktop Entry]\nExec=/old/place/solvane.exe\n");
  old.close();
  sequence.CreateIconsAndLaunch();
  const QString entry = QString::fromUtf8(test::Sandbox::read(Shortcut()));
  EXPECT_FALSE(entry.contains("/old/place"));
  // The newline ties the match to the end of the value, so a longer path with the same beginning
  // does not pass.
  EXPECT_TRUE(entry.contains("Path=" + host.targetDir + "\n")) << entry.toStdString();
  // The quotes are part of the expectation: the folder "my target" contains a blank that would
  // otherwise split the command.
  EXPECT_TRUE(entry.contains("Exec=\"" + host.targetDir + "solvane.exe\"\n")) << entry.toStdString();
}

TEST_F(FinishSequenceTest, AShortcutThatCannotBeWrittenStillStartsTheProduct) {
  // The desktop folder lies below a plain file, so nothing can be created there.
  sandbox.write("not-a-folder", "x");
  // A plain file in the way stops root too, whereas removed write permissions would not, and these
  // tests may run as root.
  home->nameDesktop(sandbox.file("not-a-folder/Desktop"));

  sequence.CreateIconsAndLaunch();

  EXPECT_EQ(Entries(), QStringList({"Black: Starting icon creation...", "Red: Erro on icon creation!",
                                    "Blue: Loading Solvane..."}));
  EXPECT_EQ(host.calls.last(), "Close");
}

TEST_F(FinishSequenceTest, AProductThatCannotBeStartedIsReportedBeforeTheClose) {
  const QString kernel = host.targetDir + "modules/kernel/bin/win32/kernel.exe";
  // Each case damages a fresh kernel program in its own way and names the reason the log must
  // give. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*spoil)(const QString& program);
    const char* reason;
  } cases[] = {
      {"missing", [](const QString& program) { QFile::remove(program); }, "the file is missing"},
      {"not executable",
       [](const QString& program) { QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner); },
       "the file is not an executable program"},
      {"a folder in its place",
       [](const QString& program) {
         // The file has to go first, since mkpath cannot create a folder where a file of that name
         // exists.
         QFile::remove(program);
         QDir().mkpath(program);
       },
       "the file is not an executable program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears a folder that a round may have left at the program's path; a plain file is not
    // touched by this and is overwritten by the next call.
    QDir(kernel).removeRecursively();
    WriteFakeProgram(sandbox, "my target/solvane/modules/kernel/bin/win32/kernel.exe", sandbox.file("kernel.txt"), {},
                     0, true);
    c.spoil(kernel);
    test::RecordingFinishHost failing;
    failing.targetDir = host.targetDir;
    test::RecordingLog& failingLog = failing.log;

    FinishSequence(failing, firewall).CreateIconsAndLaunch();

    const QStringList entries = WithoutMemoryLines(failingLog.entries());
    // The slice runs to the end of the log, so the red line must follow the loading line directly
    // and be the last entry.
    EXPECT_EQ(entries.mid(entries.indexOf("Blue: Loading Solvane...")),
              QStringList({"Blue: Loading Solvane...", "Red: Cannot start " + kernel + ": " + c.reason}));
    // The host hears of the failure before it is asked to close, so the message can still be shown
    // in an open window.
    EXPECT_EQ(failing.calls.mid(failing.calls.size() - 2), QStringList({"StartFailed " + kernel, "Close"}));
  }
  // This test needs no root guard: the three failures are expected whoever runs it, and none of
  // them may leave a recorded run.
  EXPECT_TRUE(Runs("kernel.txt").isEmpty());
}

// Notes, for every entry, whether another thread could have read under the
// window's lock at that moment.
TEST_F(FinishSequenceTest, ShrinkMemoryLogsBothSizesWhileHoldingTheLock) {
  QList<bool> lockedForWriting;
  // The probe must use tryLockForRead. The logging thread waits in join(), so a blocking lock
  // would never return while that thread holds the write lock.
  log.onEntry = [&](const test::LogLine&) {
    bool readable = false;
    std::thread other([&] {
      readable = host.lock.tryLockForRead();
      if (readable) host.lock.unlock();
    });
    other.join();
    // Failing to get a read lock means that a writer holds it; a lock held only for reading would
    // have let the probe in.
    lockedForWriting << !readable;
  };
  sequence.ShrinkMemory();

  const QStringList entries = log.entries();
  ASSERT_EQ(entries.size(), 1);
  // Either a point or a comma is accepted as the decimal sign, so "12.3 MB" and "12,34 MB" both
  // match whatever the locale. The anchors require both sizes in one entry, in this order.
  static const QRegularExpression line(
      "^Black: Kernel - Memory Manager<BR>&nbsp;&nbsp; Memory use before shrink: \\d*([.,]\\d{1,2})? (bytes|KB|MB|GB)"
      "<BR>&nbsp;&nbsp; Memory use after shrink: \\d*([.,]\\d{1,2})? (bytes|KB|MB|GB)$");
  EXPECT_TRUE(line.match(entries[0]).hasMatch()) << entries[0].toStdString();
  ASSERT_EQ(lockedForWriting.size(), 1);
  EXPECT_TRUE(lockedForWriting[0]);
  // A write lock is granted only when nobody holds the lock in any way, so this shows that
  // ShrinkMemory let go of it completely.
  EXPECT_TRUE(host.lock.tryLockForWrite()); // released afterwards
  host.lock.unlock();
}

TEST_F(FinishSequenceTest, TheAnimationPlaysTheVideoInTheTargetFolder) {
  sequence.StartBrainAnimation();
  // No video is installed in the sandbox: what counts is the path handed to the host, and that
  // events are processed before the playing starts.
  EXPECT_EQ(host.calls, QStringList({"ProcessEvents", "PlayAnimation " + host.targetDir + "brain.wmv"}));
  // The size is asserted first because the two index accesses below need both entries. The memory
  // line comes after the animation line here.
  ASSERT_EQ(log.entries().size(), 2);
  EXPECT_EQ(log.entries()[0], "Blue: Starting Brain animation.");
  EXPECT_TRUE(IsMemoryLine(log.entries()[1]));
}

} // namespace
} // namespace solvane
