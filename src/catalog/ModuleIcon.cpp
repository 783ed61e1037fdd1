#include "catalog/ModuleIcon.h"

#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"
#include "util/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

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

// Brings the icon to `local`; false when the source has none.
bool FetchIcon(const CatalogSettings& settings, Fetcher& fetcher, const QString& source, const QString& local) {
  if (settings.OnLine) return fetcher.DownloadToFile(source, local);
  if (!QFileInfo(source).isFile()) return false;
  QFile::remove(local);
  return QFile::copy(source, local);
}

// Fetches the icon beside its destination and moves it into place only when
// it holds the signed digest, so a tampered picture never sits in the target.
void LoadVerifiedIcon(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log, const ModuleIconPlace& place,
                      const QString& iconSHA256) {
  const QString temporary = place.Destination + QStringLiteral(".unverified");
  if (!FetchIcon(settings, fetcher, place.Source, temporary)) {
    QFile::remove(temporary);
    return;
  }
  const QString digest = FileSHA256(temporary);
  if (!SameSHA256(digest, iconSHA256)) {
    QFile::remove(temporary);
    log.Log(QStringLiteral("The icon %1 does not match its signed digest (SHA-256 %2, expected %3); it was not kept.")
                .arg(place.Source, digest.isEmpty() ? QStringLiteral("unreadable") : digest,
                     iconSHA256.isEmpty() ? QStringLiteral("none") : iconSHA256),
            LogColor::Red);
    return;
  }
  // rename replaces an existing destination in one step.
  std::error_code error;
  std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(place.Destination).toStdString(),
                          error);
  if (error) {
    QFile::remove(temporary);
    log.Log(QStringLiteral("The icon %1 could not be put in place: %2")
                .arg(place.Destination, QString::fromLocal8Bit(error.message())),
            LogColor::Red);
  }
}

} // namespace

ModuleIconPlace IconPlace(const CatalogSettings& settings, const QString& name, const QString& group) {
  return {settings.BaseURL + RelativeSource(name, group), settings.TargetDir + RelativeDestination(name, group)};
}

void LoadModuleIcon(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log, const QString& name,
                    const QString& group, const QString& iconSHA256) {
  if (name == u"kernel") return;
  const ModuleIconPlace place = IconPlace(settings, name, group);
  // The name must name a folder of its own below the modules' folder.
  if (!IsInsideTarget(name)) {
    log.Log(RefusedPathMessage(place.Destination), LogColor::Red);
    return;
  }
  QDir().mkpath(QFileInfo(place.Destination).absolutePath());
  if (settings.Verified())
    LoadVerifiedIcon(settings, fetcher, log, place, iconSHA256);
  else if (settings.OnLine)
    fetcher.DownloadToFile(place.Source, place.Destination);
  else
    CopyReplacing(place.Source, place.Destination);
}

} // namespace solvane
