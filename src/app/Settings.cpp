#include "app/Settings.h"

#include <QFileInfo>
#include <QSettings>

namespace solvane {
namespace {

void TakeIni(const QString& file, Settings& s) {
  if (!QFileInfo(file).isFile()) return;
  QSettings ini(file, QSettings::IniFormat);
  s.DownloadServer = ini.value(QStringLiteral("Server/DownloadServer"), s.DownloadServer).toString();
  s.InstallerUrl = ini.value(QStringLiteral("Server/InstallerUrl"), s.InstallerUrl).toString();
  s.ProbeUrl = ini.value(QStringLiteral("Server/ProbeUrl"), s.ProbeUrl).toString();
  s.RegistryDir = ini.value(QStringLiteral("Paths/RegistryDir"), s.RegistryDir).toString();
}

void TakeEnv(const QProcessEnvironment& env, const char* name, QString& value) {
  const QString key = QString::fromLatin1(name);
  if (env.contains(key)) value = env.value(key);
}

bool TakeOption(const QString& argument, const char* option, QString& value) {
  const QString prefix = QString::fromLatin1(option) + u'=';
  if (!argument.startsWith(prefix)) return false;
  value = argument.mid(prefix.size());
  return true;
}

QString WithoutTrailingSlash(QString url) {
  while (url.endsWith(u'/')) url.chop(1);
  return url;
}

} // namespace

Settings Settings::Load(const QString& exeFolder, const QProcessEnvironment& env, const QStringList& arguments) {
  Settings s;
  TakeIni(exeFolder + QStringLiteral("setup.ini"), s);
  TakeEnv(env, "SOLVANE_SERVER", s.DownloadServer);
  TakeEnv(env, "SOLVANE_INSTALLER_URL", s.InstallerUrl);
  TakeEnv(env, "SOLVANE_PROBE_URL", s.ProbeUrl);
  TakeEnv(env, "SOLVANE_REGISTRY_DIR", s.RegistryDir);
  TakeEnv(env, "SOLVANE_DRIVE", s.Drive);
  for (const QString& argument : arguments) {
    if (argument == u"--headless") {
      s.Headless = true;
    } else if (TakeOption(argument, "--server", s.DownloadServer) ||
               TakeOption(argument, "--installer-url", s.InstallerUrl) ||
               TakeOption(argument, "--probe-url", s.ProbeUrl) ||
               TakeOption(argument, "--registry-dir", s.RegistryDir) ||
               TakeOption(argument, "--drive", s.Drive) || TakeOption(argument, "--language", s.Language)) {
    } else if (!argument.startsWith(QStringLiteral("--"))) {
      s.Positional << argument;
    }
  }
  s.DownloadServer = WithoutTrailingSlash(s.DownloadServer);
  if (!s.Drive.isEmpty() && !s.Drive.endsWith(u'/')) s.Drive += u'/';
  return s;
}

void Settings::Apply() const {
  if (!RegistryDir.isEmpty()) qputenv("SOLVANE_REGISTRY_DIR", RegistryDir.toLocal8Bit());
}

} // namespace solvane
