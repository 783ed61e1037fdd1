#pragma once

#include "util/AppError.h"

namespace solvane {

// A failed network operation. WinInetCode is the 12xxx code the failure maps
// to (see WinInetError.h), or 0 when it has none.
class NetError : public AppError {
public:
  NetError(int winInetCode, const QString& message) : AppError(message), code_(winInetCode) {}
  int WinInetCode() const { return code_; }

private:
  int code_;
};

// The server answered, but with a status that is not a success.
class HttpStatusError : public NetError {
public:
  HttpStatusError(long statusCode, const QString& message) : NetError(0, message), status_(statusCode) {}
  long StatusCode() const { return status_; }

private:
  long status_;
};

} // namespace solvane
