/*
 * Holds one process-wide path behind a mutex; the getter copies it while the lock is still held,
 * so threads never share the string unguarded.
 */
#include "net/TlsSettings.h"

#include <mutex>

namespace solvane {
namespace {

std::mutex& CaMutex() {
  static std::mutex mutex;
  return mutex;
}

QString& CaFile() {
  static QString path;
  return path;
}

} // namespace

void SetCertificateAuthorityFile(const QString& path) {
  const std::lock_guard lock(CaMutex());
  CaFile() = path;
}

QString CertificateAuthorityFile() {
  const std::lock_guard lock(CaMutex());
  return CaFile();
}

} // namespace solvane
