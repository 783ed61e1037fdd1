#pragma once

#include "util/AppError.h"

#include <QString>

namespace solvane {

class ShortcutError : public AppError {
public:
  using AppError::AppError;
};

// The file name of the product's shortcut in the desktop folder.
QString DesktopShortcutFileName();

// Creates the shortcut `Folder` + DesktopShortcutFileName() that starts
// `Target` in `WorkingFolder`, replacing an existing one. Raises
// ShortcutError when it cannot be written.
void CreateDesktopShortcut(const QString& Folder, const QString& Target, const QString& WorkingFolder);

} // namespace solvane
