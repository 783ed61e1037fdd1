// Any bytes as the state file "install.xml" of a target folder, restored
// into the lists of an online and an offline run; the restored sizes are
// then summed as the space check and the progress bar sum them.
#include "FuzzSupport.h"

#include "app/SpaceCheck.h"
#include "state/InstallState.h"
#include "support/FakeStateHost.h"

#include <exception>

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString target = fuzz::FreshFolder(QStringLiteral("target"));
  fuzz::WriteFile(target + QStringLiteral("install.xml"), fuzz::Bytes(data, size));
  for (const bool online : {true, false}) {
    test::FakeStateHost host;
    host.online = online;
    host.targetDir = target;
    InstallState state(host);
    try {
      state.ResumeInstallation();
    } catch (const std::exception&) {
    }
    const SpaceInput space{{}, host.smallFiles.ToDo + host.largeFiles.ToDo + host.offline.ToDo, -1, QString()};
    if (EstimateSpace(space).Needed() < 0) __builtin_trap();
  }
  return 0;
}
