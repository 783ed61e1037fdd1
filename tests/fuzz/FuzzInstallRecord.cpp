// Any bytes as the installation's record of a target folder, and a removal
// of that folder: whatever the record names, the files beside the target
// (one a record could reach with "..", one through a link) stay.
#include "FuzzSupport.h"

#include "integration/Firewall.h"
#include "removal/InstallRecord.h"
#include "removal/ProductRemoval.h"

#include <QFile>

using namespace solvane;

namespace {

// Every call is dropped, so a removal run here changes no firewall rule on the machine.
class NoFirewall final : public FirewallBackend {
public:
  void AddOpenPort(const FirewallPortEntry&) override {}
  void AddAuthorizedApplication(const FirewallApplicationEntry&) override {}
  void RemoveOpenPort(const FirewallPortEntry&) override {}
};

class QuietHost final : public RemovalHost {
public:
  void Log(const QString&, LogColor) override {}
  void Step(int, int, const QString&) override {}
};

// Accepts relative paths whose parts all name something: "data/a.bin" passes, while "/a", "a//b",
// "a/" (its last part is empty) and "a/../b" fail.
bool Usable(const QString& path) {
  if (path.isEmpty() || path.startsWith(u'/')) return false;
  for (const QStringView part : QStringView(path).split(u'/'))
    if (part.isEmpty() || part == u"." || part == u"..") return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::Bytes(data, size);
  // Bytes that do not parse skip only this check; the removal below still runs on them.
  if (const auto record = ParseInstallRecord(bytes)) {
    for (const QSet<QString>* paths : {&record->Files, &record->Folders, &record->Downloads})
      for (const QString& path : *paths)
        if (!Usable(path)) __builtin_trap();
  }

  const QString drive = fuzz::FreshFolder(QStringLiteral("drive"));
  const QString target = drive + QStringLiteral("solvane/");
  const QString outside = drive + QStringLiteral("keep.txt");
  fuzz::WriteFile(outside, "the user's");
  // Gives a record two ways out: "database/../../keep.txt" and, through the link back to the
  // drive, "modules/keep.txt" both reach the outside file. Without either folder that escape would
  // go untested, so a failed setup aborts.
  if (!QDir().mkpath(target + QStringLiteral("database")) ||
      !QFile::link(drive, target + QStringLiteral("modules")))
    std::abort();
  fuzz::WriteFile(target + QLatin1String(kInstallRecordFile), bytes);
  fuzz::WriteFile(target + QStringLiteral("solvane.exe"), "installed");

  QuietHost host;
  NoFirewall firewall;
  RemovalOptions options;
  options.Trash = false;
  options.Purge = true;
  ProductRemoval(host, firewall, options).Run(target, {});
  // The trap kills the process, which makes libFuzzer report the input as a crash.
  if (!QFile::exists(outside)) __builtin_trap();
  return 0;
}
