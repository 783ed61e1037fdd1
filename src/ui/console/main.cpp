// The headless front-end. For now it reports the installer's own version, read
// back from the version note the build wrote into this executable.
#include "checks/UtilVersion.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  const QString version = solvane::GetFileVersion(QCoreApplication::applicationFilePath());
  out << "Solvane Setup " << (version.isEmpty() ? QStringLiteral("(no version)") : version) << "\n";
  if (!app.arguments().contains(QStringLiteral("--version")))
    out << "The installation flow is not built yet; this build offers its parts and their tests.\n";
  return version.isEmpty() ? 1 : 0;
}
