/*
 * Maps folder roles to paths ending in "/", choosing the program folder by the effective user and
 * asking QStandardPaths for the others.
 */
#include "platform/SpecialFolders.h"

#include "util/FileUtil.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace solvane {
namespace {

QString StandardFolder(QStandardPaths::StandardLocation location) {
  return WithSlash(QStandardPaths::writableLocation(location));
}

} // namespace

QString GetSpecialFolder(SpecialFolder Folder) {
  switch (Folder) {
  case SpecialFolder::ProgramFiles:
    // The effective user id counts, so a run through sudo gets the machine-wide folder.
    return ::geteuid() == 0 ? QStringLiteral("/opt/") : WithSlash(QDir::homePath() + QStringLiteral("/.local/opt"));
  case SpecialFolder::Desktop: return StandardFolder(QStandardPaths::DesktopLocation);
  case SpecialFolder::AppData: return StandardFolder(QStandardPaths::GenericConfigLocation);
  case SpecialFolder::LocalAppData: return StandardFolder(QStandardPaths::GenericDataLocation);
  case SpecialFolder::Personal: return StandardFolder(QStandardPaths::DocumentsLocation);
  }
  return {};
}

} // namespace solvane
