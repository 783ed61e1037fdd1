#pragma once

#include "tools/publish/ModulePlan.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace solvane {

// The installed program the installer starts at the end of an installation,
// and the program the desktop entry points to, both below the target folder.
inline QString StartedProgramPath() { return QStringLiteral("modules/kernel/bin/win32/kernel.exe"); }
inline QString DesktopProgramPath() { return QStringLiteral("solvane.exe"); }

// What a channel published from these modules would get wrong without being
// refused, one sentence each:
// - a language (EN, PT, ES) that some of the installed modules (selected and
//   listed for installation) lack, so an installation in it leaves them out,
//   or that all of them lack, so the installer refuses to install in it;
// - no module holding the program the installer starts or the one the
//   desktop entry points to, or a module holding one that is not executable
//   (the installation then ends without starting the product);
// - a folder of the product (`productFolders`, the names of the product
//   folder's folders) that no module of the manifest names: nothing of it is
//   published;
// - a channel version newer than `ownVersion` (the publisher's own build):
//   every installer of that build would end on the out-of-date page.
// `ownVersion` may be empty (not known): no version warning then.
QStringList ProductWarnings(const QList<ModulePlan>& modules, const QString& version, const QString& ownVersion,
                            const QStringList& productFolders = {});

} // namespace solvane
