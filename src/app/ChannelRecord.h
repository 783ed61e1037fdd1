#pragma once

#include "catalog/SignatureAcceptance.h"

#include <QString>

namespace solvane {

// What the installer keeps of the signed catalogues it accepted, in the
// registry store beside the installation's "Path" (current user,
// "\SOFTWARE\Solvane"), per channel and per key setting, so that a channel
// signed with another key starts afresh:
//   "ChannelSequence:<channel>:<key id>"  the highest sequence accepted
//   "ChannelKey:<channel>:<key id>"       the key the channel is trusted with
// where the key id is the first 16 hexadecimal digits of the SHA-256 of the
// setting's 32 raw key bytes.
QString ChannelSequenceValue(const QString& channel, const QString& settingKey);
QString ChannelKeyValue(const QString& channel, const QString& settingKey);

// The record, or an empty one (first contact) when there is none, when the
// setting cannot be used, or when a recorded value cannot be read.
SeenChannel ReadSeenChannel(const QString& channel, const QString& settingKey);

// Keeps the accepted catalogue's sequence and key. Throws RegistryError when
// the store takes no value.
void KeepSeenChannel(const QString& channel, const QString& settingKey, const AcceptedCatalogue& accepted);

} // namespace solvane
