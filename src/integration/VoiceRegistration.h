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

// Removes what RegisterVoices writes: the engine class, the engine's folder
// value and every voice token the product registers. Keys that are not there
// count as removed. Returns the keys that are still there afterwards.
QStringList UnregisterVoices();

} // namespace solvane
