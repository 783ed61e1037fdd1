#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace solvane {

// Base of the exceptions the installer's own units raise. The message is kept
// as UTF-8 so what() stays meaningful for std::exception handlers.
class AppError : public std::runtime_error {
public:
  explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// The message of any exception, as text.
QString ExceptionMessage(const std::exception& e);

// The class name of an exception's dynamic type, demangled ("solvane::AppError",
// "std::runtime_error"); log lines name it after the message.
QString ExceptionClassName(const std::exception& e);

// The red log line of a caught exception: the fixed lead text, then the
// message and the class name, each followed by "<BR>".
QString ErrorLogLine(const QString& lead, const std::exception& e);

} // namespace solvane
