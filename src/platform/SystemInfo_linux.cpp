/*
 * Gives the Linux answers: the locale and the process's own memory figures go through the shared
 * conversions, and the Windows questions get fixed results.
 */
#include "platform/SystemInfo.h"

#include <QFile>

#include <malloc.h>
#include <unistd.h>

namespace solvane {

QString GetSystemLanguageCode() { return LanguageCodeFor(QLocale::system().language()); }

QString GetSystemLanguageName() {
  const QLocale system = QLocale::system();
  return LanguageNameFor(system.language(), system.territory());
}

int GetWindowsVersion() { return 0; }

bool WindowsRuntimeNeeded() { return false; }

std::uint32_t GetWorkingSetSize() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  // sysconf gives -1 on failure, which the conversion turns into 0.
  return ResidentBytesFromStatm(statm.readAll(), ::sysconf(_SC_PAGESIZE));
}

void TrimWorkingSet() { ::malloc_trim(0); }

} // namespace solvane
