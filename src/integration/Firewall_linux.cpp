// The firewall on Linux: firewalld or ufw, driven through their command-line
// clients with argument lists (no shell), so no entry text can change what the
// command does.
#include "integration/Firewall.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace solvane {
namespace {

constexpr int kToolTimeoutMs = 60'000;

struct ToolRun {
  bool ran = false; // started and exited normally
  int exitCode = -1;
  QString output;
  QString errors;
};

ToolRun RunTool(const QString& program, const QStringList& arguments) {
  ToolRun run;
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(kToolTimeoutMs)) {
    run.errors = process.errorString();
    return run;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(kToolTimeoutMs)) {
    process.kill();
    process.waitForFinished(kToolTimeoutMs);
    run.errors = "timed out";
    return run;
  }
  run.ran = process.exitStatus() == QProcess::NormalExit;
  run.exitCode = process.exitCode();
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  return run;
}

// Runs a tool that changes the firewall; anything but a clean exit raises.
void RunOrRaise(const QString& program, const QStringList& arguments) {
  const ToolRun run = RunTool(program, arguments);
  if (!run.ran || run.exitCode != 0)
    throw FirewallError(QString("%1 %2 failed (exit code %3): %4")
                            .arg(program, arguments.join(' '))
                            .arg(run.exitCode)
                            .arg(run.errors));
}

// "8000/tcp" for an entry this platform can express; raises for the rest.
QString PortSpec(const FirewallPortEntry& entry) {
  if (entry.Port < 1 || entry.Port > 65535) throw FirewallError(QString("Invalid port %1").arg(entry.Port));
  if (entry.Scope != kFirewallScopeAll || !entry.Enabled)
    throw FirewallError("Only enabled entries for every address are supported");
  QString protocol;
  if (entry.Protocol == kFirewallProtocolTcp)
    protocol = "tcp";
  else if (entry.Protocol == kFirewallProtocolUdp)
    protocol = "udp";
  else
    throw FirewallError(QString("Unsupported protocol %1").arg(entry.Protocol));
  return QString::number(entry.Port) + "/" + protocol;
}

// firewalld and ufw filter by port, not by program: a program entry cannot
// be expressed, so it is refused rather than claimed.
[[noreturn]] void RefuseProgramEntry(const QString& firewall, const FirewallApplicationEntry& entry) {
  throw FirewallError(QString("%1 has no per-program rules; \"%2\" (%3) was not added")
                          .arg(firewall, entry.Name, entry.ProcessImageFileName));
}

class FirewalldBackend : public FirewallBackend {
public:
  explicit FirewalldBackend(QString tool) : tool_(std::move(tool)) {}

  // Into the running configuration and into the permanent one, so the port
  // stays open after a reload or a reboot.
  void AddOpenPort(const FirewallPortEntry& entry) override {
    const QString port = PortSpec(entry);
    RunOrRaise(tool_, {"--add-port=" + port});
    RunOrRaise(tool_, {"--permanent", "--add-port=" + port});
  }

  void AddAuthorizedApplication(const FirewallApplicationEntry& entry) override {
    RefuseProgramEntry("firewalld", entry);
  }
  // A port that is not open is reported as a warning with exit code 0.
  void RemoveOpenPort(const FirewallPortEntry& entry) override {
    const QString port = PortSpec(entry);
    RunOrRaise(tool_, {"--remove-port=" + port});
    RunOrRaise(tool_, {"--permanent", "--remove-port=" + port});
  }
  // "--query-port" exits 0 for "yes" and 1 for "no"; open in the running or
  // in the permanent configuration counts as open.
  bool IsPortOpen(const FirewallPortEntry& entry) override {
    const QString port = PortSpec(entry);
    for (const QStringList& arguments : {QStringList{"--query-port=" + port}, QStringList{"--permanent", "--query-port=" + port}}) {
      const ToolRun run = RunTool(tool_, arguments);
      if (run.ran && run.exitCode == 0) return true;
      if (!run.ran || run.exitCode != 1)
        throw FirewallError(QString("%1 %2 failed (exit code %3): %4")
                                .arg(tool_, arguments.join(' '))
                                .arg(run.exitCode)
                                .arg(run.errors));
    }
    return false;
  }
  bool HasProgramEntries() const override { return false; }

private:
  QString tool_;
};

class UfwBackend : public FirewallBackend {
public:
  explicit UfwBackend(QString tool) : tool_(std::move(tool)) {}

  void AddOpenPort(const FirewallPortEntry& entry) override {
    RunOrRaise(tool_, {"allow", PortSpec(entry), "comment", entry.Name});
  }

  void AddAuthorizedApplication(const FirewallApplicationEntry& entry) override { RefuseProgramEntry("ufw", entry); }
  // A rule that does not exist is reported with exit code 0.
  void RemoveOpenPort(const FirewallPortEntry& entry) override { RunOrRaise(tool_, {"delete", "allow", PortSpec(entry)}); }
  // A rule line of "ufw status" that allows the port ("8000/tcp" or "8000",
  // for either address family) counts as open.
  bool IsPortOpen(const FirewallPortEntry& entry) override {
    const QString port = PortSpec(entry);
    const ToolRun run = RunTool(tool_, {"status"});
    if (!run.ran || run.exitCode != 0)
      throw FirewallError(QString("%1 status failed (exit code %2): %3").arg(tool_).arg(run.exitCode).arg(run.errors));
    const QString bare = port.left(port.indexOf('/'));
    for (const QString& line : run.output.split('\n')) {
      const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
      if (!words.isEmpty() && (words.first() == port || words.first() == bare) && words.contains("ALLOW")) return true;
    }
    return false;
  }
  bool HasProgramEntries() const override { return false; }

private:
  QString tool_;
};

class NoActiveFirewall : public FirewallBackend {
public:
  bool Active() const override { return false; }
  void AddOpenPort(const FirewallPortEntry& entry) override {
    throw FirewallError(QString("No active firewall (firewalld or ufw); port %1 was not opened").arg(entry.Port));
  }
  void AddAuthorizedApplication(const FirewallApplicationEntry& entry) override {
    throw FirewallError(
        QString("No active firewall (firewalld or ufw); \"%1\" was not authorised").arg(entry.ProcessImageFileName));
  }
  // Without a firewall no entry can be there.
  void RemoveOpenPort(const FirewallPortEntry&) override {}
};

QString ToolPath(const QString& given, const char* name) {
  return given.isEmpty() ? QStandardPaths::findExecutable(name) : given;
}

} // namespace

std::unique_ptr<FirewallBackend> DetectFirewallBackend(const FirewallTools& tools) {
  const QString firewallCmd = ToolPath(tools.FirewallCmd, "firewall-cmd");
  if (!firewallCmd.isEmpty()) {
    const ToolRun state = RunTool(firewallCmd, {"--state"});
    if (state.ran && state.exitCode == 0 && state.output.trimmed() == "running")
      return std::make_unique<FirewalldBackend>(firewallCmd);
  }
  const QString ufw = ToolPath(tools.Ufw, "ufw");
  if (!ufw.isEmpty()) {
    const ToolRun status = RunTool(ufw, {"status"});
    if (status.ran && status.exitCode == 0 && status.output.trimmed().startsWith("Status: active"))
      return std::make_unique<UfwBackend>(ufw);
  }
  return std::make_unique<NoActiveFirewall>();
}

} // namespace solvane
