/*
 * Checks the firewall operations in two layers. The first tests use RecordingFirewall and look at
 * the entries that AuthorizeFirewallApplication and OpenFirewallPort build. The others let
 * DetectFirewallBackend choose a backend from fake firewall-cmd and ufw scripts, then compare the
 * command lines these were called with, or the errors raised from their output and exit codes.
 * Detection itself runs the tools, so its state query comes first in the expected records.
 */
#include "integration/Firewall.h"

#include "FakeProgram.h"
#include "RecordingFirewall.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::RecordedRuns;
using test::RecordingFirewall;
using test::WriteFakeProgram;

// The callers pass only a name and a path or port; scope, IP version, protocol and the enabled
// flag are filled in by the operations.
TEST(FirewallOperations, FillEveryFieldOfTheEntry) {
  RecordingFirewall firewall;
  AuthorizeFirewallApplication(firewall, "Solvane - Updater", "/opt/solvane/up.exe");
  OpenFirewallPort(firewall, "Solvane", 8000);

  ASSERT_EQ(firewall.added.size(), 2);
  // std::get throws if the entry is of the other kind, so a program stored as a port fails the
  // test instead of being misread.
  const auto& program = std::get<FirewallApplicationEntry>(firewall.added[0]);
  EXPECT_EQ(program.ProcessImageFileName, "/opt/solvane/up.exe");
  EXPECT_EQ(program.Name, "Solvane - Updater");
  EXPECT_EQ(program.Scope, 0);
  EXPECT_EQ(program.IpVersion, 2);
  EXPECT_TRUE(program.Enabled);
  const auto& port = std::get<FirewallPortEntry>(firewall.added[1]);
  EXPECT_EQ(port.Name, "Solvane");
  EXPECT_EQ(port.Protocol, 6);
  EXPECT_EQ(port.Port, 8000);
  EXPECT_EQ(port.Scope, 0);
  EXPECT_TRUE(port.Enabled);
}

TEST(FirewallOperations, LetTheBackendsErrorThrough) {
  RecordingFirewall firewall;
  // Counting starts at 0, so the very first addition is refused and nothing is recorded.
  firewall.failAt = 0;
  EXPECT_THROW(OpenFirewallPort(firewall, "Solvane", 8000), FirewallError);
  EXPECT_TRUE(firewall.added.isEmpty());
}

// The Linux backends, driven through fake firewall-cmd and ufw scripts.
class LinuxFirewall : public ::testing::Test {
protected:
  // Declared first because the two paths below are built from it.
  test::Sandbox sandbox;
  QString record = sandbox.file("runs.txt");
  // Nothing ever creates this file, so a backend given this path finds its tool not installed.
  QString missing = sandbox.file("no-such-tool");
};

TEST_F(LinuxFirewall, FirewalldOpensThePortNowAndPermanently) {
  // The script prints "running" and exits with 0 whatever it is asked, so detection and both
  // changes succeed.
  FirewallTools tools{WriteFakeProgram(sandbox, "firewall-cmd", record, "running"), missing};
  auto firewall = DetectFirewallBackend(tools);
  OpenFirewallPort(*firewall, "Solvane", 8000);
  // The running configuration and the permanent one are changed by separate calls: in firewalld
  // the first is lost on a reload, and the second alone takes effect only after one.
  EXPECT_EQ(RecordedRuns(record),
            QStringList({"[--state]", "[--add-port=8000/tcp]", "[--permanent][--add-port=8000/tcp]"}));
}

TEST_F(LinuxFirewall, UfwOpensThePortWithItsNameAsOneArgument) {
  // firewall-cmd exists but reports that it is not running, so detection moves on to ufw; the
  // record shows both queries in that order.
  FirewallTools tools{WriteFakeProgram(sandbox, "firewall-cmd", record, "not running", 252),
                      WriteFakeProgram(sandbox, "ufw", record, "Status: active")};
  auto firewall = DetectFirewallBackend(tools);
  EXPECT_FALSE(firewall->HasProgramEntries());
  // The name contains blanks and a semicolon. It must come back inside a single pair of brackets,
  // which shows that no shell took the command line apart.
  OpenFirewallPort(*firewall, "Solvane; rm -rf /", 8000);
  EXPECT_EQ(RecordedRuns(record),
            QStringList({"[--state]", "[status]", "[allow][8000/tcp][comment][Solvane; rm -rf /]"}));
}

TEST_F(LinuxFirewall, EachBackendClosesThePortItOpened) {
  FirewallTools firewalld{WriteFakeProgram(sandbox, "firewall-cmd", record, "running"), missing};
  // The detected backend is a temporary that lives until the end of this statement, which covers
  // the whole call.
  CloseFirewallPort(*DetectFirewallBackend(firewalld), "Solvane", 8000);
  EXPECT_EQ(RecordedRuns(record),
            QStringList({"[--state]", "[--remove-port=8000/tcp]", "[--permanent][--remove-port=8000/tcp]"}));

  // The scripts append to their record, so without this the ufw list would begin with the three
  // firewalld lines.
  QFile::remove(record);
  FirewallTools ufw{missing, WriteFakeProgram(sandbox, "ufw", record, "Status: active")};
  CloseFirewallPort(*DetectFirewallBackend(ufw), "Solvane", 8000);
  EXPECT_EQ(RecordedRuns(record), QStringList({"[status]", "[delete][allow][8000/tcp]"}));

  // Without an active firewall there is nothing to close, and nothing runs.
  QFile::remove(record);
  CloseFirewallPort(*DetectFirewallBackend({missing, missing}), "Solvane", 8000);
  EXPECT_TRUE(RecordedRuns(record).isEmpty());
}

// Whether the port is open before the installation: firewalld's answer in
// the running or the permanent configuration, ufw's rule lines.
TEST_F(LinuxFirewall, EachBackendTellsWhetherThePortIsOpenAlready) {
  // One query per case against a tool that detection has already found active. open has no meaning
  // where raises is set.
  struct Case {
    const char* label;
    bool firewalld;
    QString answers; // the tool's script after the detection call
    bool open;
    bool raises;
  };
  // For firewalld the exit code decides: 0 is open, 1 is closed, anything else is an error. The
  // permanent case answers 0 only when --permanent comes first, so asking the running
  // configuration alone would miss it. For ufw the port must match as a whole and be allowed:
  // 18000/tcp contains 8000, 80/tcp is a beginning of it, and neither may count.
  const Case cases[] = {
      {"firewalld: open now", true, "exit 0", true, false},
      {"firewalld: open permanently", true, "[ \"$1\" = --permanent ] && exit 0; exit 1", true, false},
      {"firewalld: closed", true, "exit 1", false, false},
      {"firewalld: no answer", true, "exit 2", false, true},
      {"ufw: open for tcp", false, "printf 'Status: active\\n\\nTo  Action  From\\n8000/tcp  ALLOW  Anywhere\\n'",
       true, false},
      {"ufw: open for both protocols, v6", false, "printf 'Status: active\\n8000 (v6)  ALLOW IN  Anywhere (v6)\\n'",
       true, false},
      {"ufw: another port", false, "printf 'Status: active\\n18000/tcp  ALLOW  Anywhere\\n80/tcp ALLOW Anywhere\\n'",
       false, false},
      {"ufw: denied", false, "printf 'Status: active\\n8000/tcp  DENY  Anywhere\\n'", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A sandbox per case keeps the "detected" marker of one ufw case from being there already in
    // the next.
    test::Sandbox box;
    // The detection call answers "active"; every later call runs the case.
    const QString detection = c.firewalld ? "[ \"$1\" = --state ] && { echo running; exit 0; }\n"
                                          : "[ -e '" + box.file("detected") + "' ] || { touch '" + box.file("detected") +
                                                "'; echo 'Status: active'; exit 0; }\n";
    const QString tool = box.write(c.firewalld ? "firewall-cmd" : "ufw",
                                   ("#!/bin/sh\n" + detection + c.answers + "\n").toUtf8());
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    auto firewall = DetectFirewallBackend(c.firewalld ? FirewallTools{tool, missing} : FirewallTools{missing, tool});
    ASSERT_TRUE(firewall->Active());
    if (c.raises) {
      EXPECT_THROW(FirewallPortIsOpen(*firewall, 8000), FirewallError);
    } else {
      EXPECT_EQ(FirewallPortIsOpen(*firewall, 8000), c.open);
    }
  }
}

TEST_F(LinuxFirewall, RefusesWhatItCannotAdd) {
  struct Case {
    const char* label;
    bool firewalld;
    int toolExit; // exit code of the tool when it changes the rules
  };
  const Case cases[] = {
      {"firewalld refusing the port", true, 1},
      {"ufw refusing the port", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::Sandbox box;
    const QString runs = box.file("runs.txt");
    // The detection call answers "active"; the change itself fails.
    const QString answer = c.firewalld ? "running" : "Status: active";
    // State queries succeed, so the backend is chosen as active; any other call prints "refused"
    // to the error output and exits with the case's code.
    const QString script = "#!/bin/sh\ncase \"$1\" in --state|status) echo '" + answer +
                           "'; exit 0;; esac\necho refused >&2\nexit " + QString::number(c.toolExit) + "\n";
    const QString tool = box.write(c.firewalld ? "firewall-cmd" : "ufw", script.toUtf8());
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    FirewallTools tools = c.firewalld ? FirewallTools{tool, missing} : FirewallTools{missing, tool};
    auto firewall = DetectFirewallBackend(tools);
    // The message is examined as well as the type: it must carry the tool's own error text, so
    // that a user learns why the port was not opened.
    try {
      OpenFirewallPort(*firewall, "Solvane", 8000);
      ADD_FAILURE() << "a refused port was reported as open";
    } catch (const FirewallError& e) {
      EXPECT_TRUE(e.message().contains("refused")) << e.what();
    }
  }
}

TEST_F(LinuxFirewall, ProgramEntriesAndInactiveFirewallsRaiseWithoutChangingAnything) {
  const QString firewalld = WriteFakeProgram(sandbox, "firewall-cmd", record, "running");
  // "inactive" contains the word "active", so a plain search for that word in the output would
  // take this firewall for a running one.
  const QString inactiveUfw = WriteFakeProgram(sandbox, "ufw", record, "Status: inactive");
  {
    auto firewall = DetectFirewallBackend({firewalld, missing});
    // The backend raises by itself, without calling firewall-cmd, even though callers are expected
    // to ask HasProgramEntries first.
    EXPECT_THROW(AuthorizeFirewallApplication(*firewall, "Solvane", "/opt/solvane/solvane.exe"), FirewallError);
    EXPECT_TRUE(firewall->Active());
    EXPECT_FALSE(firewall->HasProgramEntries()) << "callers skip program entries on firewalld";
  }
  {
    auto firewall = DetectFirewallBackend({missing, inactiveUfw});
    EXPECT_FALSE(firewall->Active()) << "an inactive ufw is no active firewall";
    // With no active firewall, opening a port is an error, while closing one in the earlier test
    // passes quietly.
    EXPECT_THROW(OpenFirewallPort(*firewall, "Solvane", 8000), FirewallError);
    EXPECT_THROW(AuthorizeFirewallApplication(*firewall, "Solvane", "/opt/solvane/solvane.exe"), FirewallError);
  }
  // Only the two detection queries ran: nothing was changed.
  EXPECT_EQ(RecordedRuns(record), QStringList({"[--state]", "[status]"}));
}

} // namespace
} // namespace solvane
