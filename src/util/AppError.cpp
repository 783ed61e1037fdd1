/*
 * Turns a caught exception into log text, taking its class name from run-time type information
 * through the C++ ABI demangler.
 */
#include "util/AppError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace solvane {

QString ExceptionMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // The demangler allocates its result with malloc, so free must release it; when it fails, the
  // mangled name serves instead.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString ErrorLogLine(const QString& lead, const std::exception& e) {
  return lead + QStringLiteral("<BR>") + ExceptionMessage(e) + QStringLiteral("<BR>") + ExceptionClassName(e) +
         QStringLiteral("<BR>");
}

} // namespace solvane
