/*
 * Remembers, in the current user's registry, the sequence and key of an accepted catalogue. Both
 * value names carry an id derived from the key setting, so a record is found again only under the
 * same channel and setting. With an unusable setting the names are empty: reading returns an empty
 * record and keeping does nothing.
 */
#include "app/ChannelRecord.h"

#include "platform/Registry.h"
#include "util/Sha256.h"

namespace solvane {
namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\Solvane");

// Empty when the setting holds no usable key.
QString KeyId(const QString& settingKey) {
  try {
    return BytesSHA256(QByteArray::fromBase64(PublicKeyText(settingKey).toLatin1())).left(16);
  } catch (const SignatureError&) {
    return {};
  }
}

QString ValueName(const char* kind, const QString& channel, const QString& settingKey) {
  const QString id = KeyId(settingKey);
  if (id.isEmpty()) return {};
  return QLatin1String(kind) + u':' + channel + u':' + id;
}

} // namespace

QString ChannelSequenceValue(const QString& channel, const QString& settingKey) {
  return ValueName("ChannelSequence", channel, settingKey);
}

QString ChannelKeyValue(const QString& channel, const QString& settingKey) {
  return ValueName("ChannelKey", channel, settingKey);
}

SeenChannel ReadSeenChannel(const QString& channel, const QString& settingKey) {
  SeenChannel seen;
  const QString sequenceName = ChannelSequenceValue(channel, settingKey);
  if (sequenceName.isEmpty()) return seen;
  if (const auto text = ReadRegistryString(RegistryRoot::CurrentUser, kKey, sequenceName)) {
    bool ok = false;
    const qint64 sequence = text->toLongLong(&ok);
    // Text that is no number, or a negative one, leaves the sequence unset; the key below is still
    // read.
    if (ok && sequence >= 0) seen.sequence = sequence;
  }
  if (const auto key = ReadRegistryString(RegistryRoot::CurrentUser, kKey, ChannelKeyValue(channel, settingKey)))
    if (IsPublicKeyText(*key)) seen.key = key->trimmed();
  return seen;
}

void KeepSeenChannel(const QString& channel, const QString& settingKey, const AcceptedCatalogue& accepted) {
  const QString sequenceName = ChannelSequenceValue(channel, settingKey);
  if (sequenceName.isEmpty()) return;
  // Replaces the kept value without comparing, so call this only once the catalogue has been
  // accepted.
  WriteRegistryString(RegistryRoot::CurrentUser, kKey, sequenceName, QString::number(accepted.terms.sequence));
  WriteRegistryString(RegistryRoot::CurrentUser, kKey, ChannelKeyValue(channel, settingKey), accepted.key);
}

} // namespace solvane
