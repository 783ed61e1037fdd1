// Prints FileMD5 of each file named on the command line, one per line, in the
// form md5sum uses ("<digest>  <name>"), so run.sh can time and compare both.
#include "util/FileMD5.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const QString digest = solvane::FileMD5(QString::fromLocal8Bit(argv[i]));
    if (digest.size() != 32) status = 1;
    std::printf("%s  %s\n", digest.toLatin1().constData(), argv[i]);
  }
  return status;
}
