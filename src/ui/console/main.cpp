#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream(stdout) << "Solvane Setup: the installer flow is not built yet.\n";
  return 0;
}
