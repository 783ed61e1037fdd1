// solvane-setup: the installer. With a display and without --headless it
// opens the window; otherwise it runs unattended on the terminal, pressing
// the setup page's start button itself.
#include "app/ExitCode.h"
#include "app/Settings.h"
#include "app/Usage.h"
#include "ui/console/HeadlessFrontEnd.h"
#include "util/UtilVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextStream>

#include <clocale>
#include <cstring>

#ifdef SOLVANE_WITH_GUI
#include "ui/qt/QtFrontEnd.h"
#endif

namespace {

// Adopts the environment's locale and replaces it only when it could not be set or its name lacks
// a UTF-8 marker: "en_US.UTF-8" stays, "C" becomes "C.UTF-8".
void UseUtf8Locale() {
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr)) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Exported as well, because a later setlocale(LC_ALL, "") in this process reads the
    // environment again, and child processes inherit it.
    qputenv("LC_ALL", "C.UTF-8");
  }
}

// Tests only that a variable exists: an empty DISPLAY counts, and no connection is tried.
bool HasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

} // namespace

int main(int argc, char** argv) {
  UseUtf8Locale();
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // Answered before the settings load, so options that Load would refuse do not stop it; it also
  // wins over a help request.
  if (arguments.contains(QStringLiteral("--version"))) {
    const QString version = solvane::GetFileVersion(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
    QTextStream(stdout) << "Solvane Setup " << (version.isEmpty() ? QStringLiteral("(no version)") : version)
                        << "\n";
    // A script can tell from the exit code 1 that no version was found.
    return version.isEmpty() ? 1 : 0;
  }

  const QFileInfo exe(QString::fromLocal8Bit(argv[0]));
  if (solvane::AsksForHelp(arguments)) {
    QTextStream(stdout) << solvane::UsageText(exe.fileName());
    return solvane::kInstalled;
  }
  // absolutePath() ends without a slash: "/opt/x/setup" gives "/opt/x/".
  const QString exeFolder = exe.absolutePath() + u'/';
  solvane::Settings settings;
  try {
    settings = solvane::Settings::Load(exeFolder, QProcessEnvironment::systemEnvironment(), arguments,
                                       QDir::currentPath());
  } catch (const solvane::SettingsError& e) {
    // Refused before anything runs: nothing is fetched or written.
    QTextStream(stderr) << exe.fileName() << ": " << e.Message() << "\n"
                        << "Run \"" << exe.fileName() << " --help\" for the options.\n";
    return solvane::kError;
  }
  // Reached only with settings that Load accepted, and before either front end starts.
  settings.Apply();

#ifdef SOLVANE_WITH_GUI
  if (!settings.Headless && HasDisplay()) return solvane::RunWindow(argc, argv, settings);
#else
  (void)HasDisplay;
#endif
  // Also the fallback of a windowed build when --headless is given or no display variable is set.
  return solvane::RunHeadless(argc, argv, settings);
}
