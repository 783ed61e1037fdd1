#pragma once

#include <QString>

namespace solvane {

// Makes the 7z reader available to the extraction workers. The reader is
// libarchive, linked into the installer, so there is no library file to write
// beside the installer (and none to delete when the window closes): this does
// nothing. Start-up still calls it, so a platform whose reader needs a file
// has one place to put it.
inline void DeploySevenZip(const QString& InstallerFolder) { (void)InstallerFolder; }

} // namespace solvane
