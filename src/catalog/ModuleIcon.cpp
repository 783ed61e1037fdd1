#include "catalog/ModuleIcon.h"

#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {
namespace {

// The destination relative to the target folder.
QString RelativeDestination(const QString& name, const QString& group) {
  if (name == u"sdk") return QStringLiteral("sdk/images/icon.png");
  if (group != u"AVATARS") return QStringLiteral("modules/") + name + QStringLiteral("/images/icon.png");
  return QStringLiteral("modules/agent/characters/") + name + QStringLiteral("/icon.png");
}

QString RelativeSource(const QString& name, const QString& group) {
  if (name == u"sdk") return QStringLiteral("sdk.png");
  if (group != u"AVATARS") return AsciiLower(name) + QStringLiteral(".png");
  return name + QStringLiteral("/icon.png");
}

void CopyReplacing(const QString& source, const QString& destination) {
  if (!QFileInfo(source).isFile()) return;
  QFile::remove(destination);
  QFile::copy(source, destination);
}

} // namespace

ModuleIconPlace IconPlace(const CatalogSettings& settings, const QString& name, const QString& group) {
  return {settings.BaseURL + RelativeSource(name, group), settings.TargetDir + RelativeDestination(name, group)};
}

void LoadModuleIcon(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log, const QString& name,
                    const QString& group) {
  if (name == u"kernel") return;
  const ModuleIconPlace place = IconPlace(settings, name, group);
  // The name must name a folder of its own below the modules' folder.
  if (!IsInsideTarget(name)) {
    log.Log(RefusedPathMessage(place.Destination), QStringLiteral("Red"));
    return;
  }
  QDir().mkpath(QFileInfo(place.Destination).absolutePath());
  if (settings.OnLine)
    fetcher.DownloadToFile(place.Source, place.Destination);
  else
    CopyReplacing(place.Source, place.Destination);
}

} // namespace solvane
