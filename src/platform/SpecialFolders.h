#pragma once

#include <QString>

namespace solvane {

// Shell folders the installer asks for, named after their Windows roles.
enum class SpecialFolder {
  ProgramFiles, // where programs are installed: /opt for root, else ~/.local/opt
  Desktop,      // the user's desktop folder (XDG_DESKTOP_DIR)
  AppData,      // per-user settings that roam with the user: ~/.config
  LocalAppData, // per-user data of this computer: ~/.local/share
  Personal,     // the user's documents folder (XDG_DOCUMENTS_DIR)
};

// The folder's path ending in "/" (callers append names such as "solvane/"),
// or empty text when it is unknown. The folder may not exist yet.
QString GetSpecialFolder(SpecialFolder Folder);

} // namespace solvane
