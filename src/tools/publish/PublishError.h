#pragma once

#include "util/AppError.h"

namespace solvane {

// Raised by the publisher for anything that stops a channel from being
// written: a bad manifest, a product path the installer cannot handle, a file
// that cannot be read or written. The message names the file or path.
class PublishError : public AppError {
public:
  using AppError::AppError;
};

} // namespace solvane
