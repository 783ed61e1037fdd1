#include "app/Settings.h"

#include "net/TlsSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace solvane {
namespace {

// A relative file name in setup.ini names a file beside it; a key given as
// base64 text stays as it is.
QString BesideIni(const QString& iniFile, const QString& value) {
  if (value.isEmpty() || QFileInfo(value).isAbsolute()) return value;
  const QFileInfo beside(QFileInfo(iniFile).absolutePath() + u'/' + value);
  return beside.isFile() ? beside.absoluteFilePath() : value;
}

void TakeIni(const QString& file, Settings& s) {
  if (!QFileInfo(file).isFile()) return;
  QSettings ini(file, QSettings::IniFormat);
  s.DownloadServer = ini.value(QStringLiteral("Server/DownloadServer"), s.DownloadServer).toString();
  s.InstallerUrl = ini.value(QStringLiteral("Server/InstallerUrl"), s.InstallerUrl).toString();
  s.ProbeUrl = ini.value(QStringLiteral("Server/ProbeUrl"), s.ProbeUrl).toString();
  s.RegistryDir = ini.value(QStringLiteral("Paths/RegistryDir"), s.RegistryDir).toString();
  s.PublicKey = BesideIni(file, ini.value(QStringLiteral("Security/PublicKey"), s.PublicKey).toString());
  s.CaFile = BesideIni(file, ini.value(QStringLiteral("Security/CaFile"), s.CaFile).toString());
}

void TakeEnv(const QProcessEnvironment& env, const char* name, QString& value) {
  const QString key = QString::fromLatin1(name);
  if (env.contains(key)) value = env.value(key);
}

// "--name=value" or "--name value"; `i` moves past a value taken from the
// next argument.
bool TakeOption(const QStringList& arguments, qsizetype& i, const char* option, QString& value) {
  const QString name = QString::fromLatin1(option);
  const QString& argument = arguments[i];
  if (argument.startsWith(name + u'=')) {
    value = argument.mid(name.size() + 1);
    return true;
  }
  if (argument == name && i + 1 < arguments.size()) {
    value = arguments[++i];
    return true;
  }
  return false;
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
  TakeEnv(env, "SOLVANE_PUBLIC_KEY", s.PublicKey);
  TakeEnv(env, "SOLVANE_CA_FILE", s.CaFile);
  QString continueOnReport;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == u"--headless") {
      s.Headless = true;
    } else if (TakeOption(arguments, i, "--server", s.DownloadServer) ||
               TakeOption(arguments, i, "--installer-url", s.InstallerUrl) ||
               TakeOption(arguments, i, "--probe-url", s.ProbeUrl) ||
               TakeOption(arguments, i, "--registry-dir", s.RegistryDir) ||
               TakeOption(arguments, i, "--drive", s.Drive) ||
               TakeOption(arguments, i, "--public-key", s.PublicKey) ||
               TakeOption(arguments, i, "--ca-file", s.CaFile) ||
               TakeOption(arguments, i, "--language", s.Language) ||
               TakeOption(arguments, i, "--continue-on-report", continueOnReport)) {
    } else if (!argument.startsWith(QStringLiteral("--"))) {
      s.Positional << argument;
    }
  }
  s.ContinueOnReport = qMax(0, continueOnReport.toInt());
  s.DownloadServer = WithoutTrailingSlash(s.DownloadServer);
  if (!s.Drive.isEmpty() && !s.Drive.endsWith(u'/')) s.Drive += u'/';
  return s;
}

void Settings::Apply() const {
  if (!RegistryDir.isEmpty()) qputenv("SOLVANE_REGISTRY_DIR", RegistryDir.toLocal8Bit());
  SetCertificateAuthorityFile(CaFile);
}

} // namespace solvane
