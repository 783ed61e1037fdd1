#pragma once

#include <QString>
#include <QStringList>

namespace solvane {

// Registers the speech engine class and one voice token per installed voice
// in the registry store, so speech clients find the voices that the agent
// module unpacked below TargetDir + "modules/agent/voices/". Each entry is
// written only when its data file exists; nothing is ever removed, and a
// second run overwrites the same values. A failed value write raises
// (RegistryError) and ends the registration there. Always returns true.
bool RegisterVoices(const QString& TargetDir);

// Removes the values RegisterVoices writes for the installation in TargetDir
// (the engine class, the engine's folder value, every voice token the product
// registers) where they still hold what it wrote, then each of those keys
// that is empty; a value another program changed, and anything else in the
// keys, stays. Values and keys that are not there count as removed. Returns
// the keys whose values could not be removed.
QStringList UnregisterVoices(const QString& TargetDir);

} // namespace solvane
