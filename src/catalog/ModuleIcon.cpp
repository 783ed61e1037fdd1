#include "catalog/ModuleIcon.h"

#include "catalog/TargetPath.h"
#include "catalog/TextValues.h"
#include "util/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

// Copies the media's icon to `local`; false when the media have none.
bool CopyIcon(const QString& source, const QString& local) {
  if (!QFileInfo(source).isFile()) return false;
  QFile::remove(local);
  return QFile::copy(source, local);
}

// Where a verified icon is fetched to first, beside its destination.
QString Unverified(const ModuleIconPlace& place) { return place.Destination + QStringLiteral(".unverified"); }

// Moves the icon fetched beside its destination (`fetched`: whether one came)
// into place only when it holds the signed digest, so a tampered picture never
// sits in the target.
void KeepVerifiedIcon(LogSink& log, const ModuleIconPlace& place, bool fetched, const QString& iconSHA256) {
  const QString temporary = Unverified(place);
  if (!fetched) {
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
  LoadModuleIcons(settings, fetcher, log, {{name, group, iconSHA256}}, {});
}

void LoadModuleIcons(const CatalogSettings& settings, Fetcher& fetcher, LogSink& log,
                     const std::vector<IconRequest>& icons, const std::function<void(std::size_t)>& afterEach) {
  // The kernel has no icon, nor has a module whose entry names none.
  const auto hasIcon = [](const IconRequest& icon) { return icon.wanted && icon.name != u"kernel"; };
  const auto localFile = [&settings](const ModuleIconPlace& place) {
    return settings.Verified() ? Unverified(place) : place.Destination;
  };
  // Online, every icon is asked for at once, each into the file it is put in
  // place from; what follows each is done in the catalogue's order. An icon
  // whose file another module's icon is fetched into already comes after it,
  // as it would one after another.
  std::vector<bool> stored(icons.size(), false), later(icons.size(), false);
  if (settings.OnLine) {
    std::vector<FileToFetch> files;
    std::vector<std::size_t> fileOf;
    QSet<QString> planned;
    for (std::size_t i = 0; i < icons.size(); ++i) {
      if (!hasIcon(icons[i]) || !IsInsideTarget(icons[i].name)) continue;
      const ModuleIconPlace place = IconPlace(settings, icons[i].name, icons[i].group);
      const QString local = localFile(place);
      later[i] = planned.contains(local);
      if (later[i]) continue;
      planned.insert(local);
      QDir().mkpath(QFileInfo(place.Destination).absolutePath());
      files.push_back({place.Source, local});
      fileOf.push_back(i);
    }
    const std::vector<bool> together = files.empty() ? std::vector<bool>{} : fetcher.DownloadToFiles(files);
    for (std::size_t f = 0; f < together.size() && f < fileOf.size(); ++f) stored[fileOf[f]] = together[f];
  }
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const IconRequest& icon = icons[i];
    if (hasIcon(icon)) {
      const ModuleIconPlace place = IconPlace(settings, icon.name, icon.group);
      // The name must name a folder of its own below the modules' folder.
      if (!IsInsideTarget(icon.name)) {
        log.Log(RefusedPathMessage(place.Destination), LogColor::Red);
      } else if (settings.OnLine) {
        if (later[i]) stored[i] = fetcher.DownloadToFile(place.Source, localFile(place));
        if (settings.Verified()) KeepVerifiedIcon(log, place, stored[i], icon.iconSHA256);
      } else {
        QDir().mkpath(QFileInfo(place.Destination).absolutePath());
        if (settings.Verified())
          KeepVerifiedIcon(log, place, CopyIcon(place.Source, Unverified(place)), icon.iconSHA256);
        else
          CopyReplacing(place.Source, place.Destination);
      }
    }
    if (afterEach) afterEach(i);
  }
}

} // namespace solvane
