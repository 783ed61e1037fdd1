#pragma once

#include "util/AppError.h"

#include <QString>
#include <QStringList>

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

// The application-menu entry "Remove Solvane": its file name, and the folder
// desktops read menu entries from (the user's data folder + "applications/").
QString RemovalMenuEntryFileName();
QString ApplicationsFolder();

// Writes ApplicationsFolder() + RemovalMenuEntryFileName(), which runs
// `installer` with `arguments`, replacing an existing one. Raises
// ShortcutError when it cannot be written.
void CreateRemovalMenuEntry(const QString& installer, const QStringList& arguments);

// Whether the desktop entry `file`, as the two functions above write one,
// runs a command with `argument` among its words (the program or one of its
// arguments, whole). False when the file cannot be read.
bool DesktopEntryRuns(const QString& file, const QString& argument);

} // namespace solvane
