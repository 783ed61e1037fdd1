/*
 * Keeps a registry-like store of string values in one INI file per root, through QSettings. A key
 * path is split, escaped and lower-cased into a group name, and a key below the root counts as
 * existing only when its marker entry is there. RegistryKey holds one open key with its own
 * QSettings object. Reading, writing and removing a single value go through a short-lived
 * RegistryKey, while listing values and removing keys open the file directly. A change counts as
 * done only after a sync without error.
 */
#include "platform/Registry.h"

#include "util/FileUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace solvane {
namespace {

// Layout inside a root's INI file: every key is a QSettings group named by its
// escaped, lower-cased parts; it holds the entry "%" (the key exists, even
// without values) and one entry "=" + escaped value name per value. Escaping
// keeps "/" and "\" out of names, and keeps "%" and "=" for the markers, so a
// value never collides with a subkey and no name changes the group structure.
const QString KeyMarker = QStringLiteral("%");
// With an empty value name the entry is this prefix alone, which is how a key's default value is
// stored.
const QString ValuePrefix = QStringLiteral("=");

// Works in one pass, so the percent signs it writes are not escaped again: "A/B=50%" becomes
// "a%2Fb%3D50%25".
QString EscapedName(const QString& name) {
  QString result;
  result.reserve(name.size());
  for (const QChar c : name) {
    switch (c.unicode()) {
    case u'%': result += QLatin1String("%25"); break;
    case u'/': result += QLatin1String("%2F"); break;
    case u'\\': result += QLatin1String("%5C"); break;
    case u'=': result += QLatin1String("%3D"); break;
    default: result += c.toLower(); // names ignore letter case, as on Windows
    }
  }
  return result;
}

QString UnescapedName(const QString& escaped) {
  QString name = escaped;
  // "%25" is decoded last, so the percent sign it yields is not read as the start of another code:
  // "%252F" gives "%2F", not "/".
  name.replace(QLatin1String("%2F"), QLatin1String("/"))
      .replace(QLatin1String("%5C"), QLatin1String("\\"))
      .replace(QLatin1String("%3D"), QLatin1String("="))
      .replace(QLatin1String("%25"), QLatin1String("%"));
  return name;
}

// Splits before escaping, while a backslash still means a separator: "\SOFTWARE\Solvane" gives
// "software" and "solvane". Empty text or a lone backslash gives no parts, which stands for the
// root itself.
QStringList KeyParts(const QString& key) {
  QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
  for (QString& part : parts) part = EscapedName(part);
  return parts;
}

QString Below(const QString& group, const QString& entry) {
  return group.isEmpty() ? entry : group + u'/' + entry;
}

QString StoreFile(RegistryRoot root) {
  switch (root) {
  case RegistryRoot::CurrentUser: return RegistryFolder() + QStringLiteral("HKEY_CURRENT_USER.ini");
  case RegistryRoot::LocalMachine: return RegistryFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini");
  case RegistryRoot::ClassesRoot: return RegistryFolder() + QStringLiteral("HKEY_CLASSES_ROOT.ini");
  }
  return {};
}

bool StoreWritten(QSettings& settings) {
  // setValue and remove change only the QSettings object at first; sync writes the file, so a
  // failure shows up here.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

} // namespace

QString RegistryFolder() {
  QString folder = qEnvironmentVariable("SOLVANE_REGISTRY_DIR");
  // A variable set to empty text counts as unset.
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/solvane/registry");
  return WithSlash(folder);
}

RegistryKey::RegistryKey(RegistryRoot Root) : root_(Root) {}

RegistryKey::~RegistryKey() = default;

// The members are set only at the very end, so each false result leaves the object closed, even if
// another key was open before.
bool RegistryKey::OpenKey(const QString& Key, bool CanCreate) {
  CloseKey();
  const QString file = StoreFile(root_);
  const QStringList parts = KeyParts(Key);
  const QString group = parts.join(u'/');
  // The root needs no file and no marker, so it opens even when nothing was ever stored.
  if (!CanCreate && !group.isEmpty() && !QFileInfo::exists(file)) return false;

  auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
  // Opening for writing needs a writable store, as a key opened for writing
  // needs write access on Windows; otherwise writes are skipped, not failed.
  if (CanCreate && !settings->isWritable()) return false;
  if (!group.isEmpty() && !settings->contains(Below(group, KeyMarker))) {
    if (!CanCreate) return false;
    QString level;
    // Each level gets its own marker, so the parents count as keys too: "\SOFTWARE\Solvane" writes
    // "software/%" and "software/solvane/%".
    for (const QString& part : parts) {
      level = Below(level, part);
      settings->setValue(Below(level, KeyMarker), QString());
    }
    if (!StoreWritten(*settings)) return false;
  }
  settings_ = std::move(settings);
  group_ = group;
  open_ = true;
  return true;
}

void RegistryKey::CloseKey() {
  settings_.reset();
  group_.clear();
  open_ = false;
}

std::optional<QString> RegistryKey::ReadString(const QString& Name) const {
  if (!open_) return std::nullopt;
  const QVariant value = settings_->value(Below(group_, ValuePrefix + EscapedName(Name)));
  // A missing entry comes back as an invalid QVariant, which keeps it apart from a value stored as
  // empty text.
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void RegistryKey::WriteString(const QString& Name, const QString& Value) {
  const auto failed = [&Name] { return RegistryError(QStringLiteral("Failed to set data for '%1'").arg(Name)); };
  if (!open_) throw failed();
  // The value "Path" of "\SOFTWARE\Solvane" is stored as "software/solvane/=path".
  settings_->setValue(Below(group_, ValuePrefix + EscapedName(Name)), Value);
  if (!StoreWritten(*settings_)) throw failed();
}

bool RegistryKey::DeleteValue(const QString& Name) {
  if (!open_) return false;
  settings_->remove(Below(group_, ValuePrefix + EscapedName(Name)));
  return StoreWritten(*settings_);
}

// True for the root itself, whether or not its file exists.
bool RegistryKeyExists(RegistryRoot Root, const QString& Key) {
  RegistryKey key(Root);
  return key.OpenKey(Key, false);
}

std::optional<QString> ReadRegistryString(RegistryRoot Root, const QString& Key, const QString& ValueName) {
  RegistryKey key(Root);
  if (!key.OpenKey(Key, false)) return std::nullopt;
  return key.ReadString(ValueName);
}

void WriteRegistryString(RegistryRoot Root, const QString& Key, const QString& ValueName, const QString& Value) {
  RegistryKey key(Root);
  if (!key.OpenKey(Key, true)) return;
  key.WriteString(ValueName, Value);
}

QStringList RegistryValueNames(RegistryRoot Root, const QString& Key) {
  const QString group = KeyParts(Key).join(u'/');
  const QString file = StoreFile(Root);
  // The root gives an empty list even if it holds values, although ReadRegistryString can read
  // them.
  if (group.isEmpty() || !QFileInfo::exists(file)) return {};
  QSettings settings(file, QSettings::IniFormat);
  if (!settings.contains(Below(group, KeyMarker))) return {};
  settings.beginGroup(group);
  QStringList names;
  // childKeys lists only the entries directly in the group, so values of subkeys stay out; the
  // marker drops out because it lacks the prefix.
  for (const QString& entry : settings.childKeys())
    if (entry.startsWith(ValuePrefix)) names << UnescapedName(entry.mid(ValuePrefix.size()));
  return names;
}

bool DeleteRegistryValue(RegistryRoot Root, const QString& Key, const QString& ValueName) {
  RegistryKey key(Root);
  if (!key.OpenKey(Key, false) || !key.ValueExists(ValueName)) return true;
  return key.DeleteValue(ValueName);
}

bool DeleteRegistryKeyIfEmpty(RegistryRoot Root, const QString& Key) {
  const QString group = KeyParts(Key).join(u'/');
  const QString file = StoreFile(Root);
  if (group.isEmpty() || !QFileInfo::exists(file)) return false;
  QSettings settings(file, QSettings::IniFormat);
  if (!settings.contains(Below(group, KeyMarker))) return false;
  settings.beginGroup(group);
  // An empty key still holds its marker, so the test is for exactly that one entry and no
  // subgroup.
  const bool empty = settings.childKeys() == QStringList{KeyMarker} && settings.childGroups().isEmpty();
  // The group must be left before the removal, because group is a full path and would otherwise be
  // looked up below itself.
  settings.endGroup();
  if (!empty) return false;
  settings.remove(group);
  return StoreWritten(settings);
}

bool DeleteRegistryKey(RegistryRoot Root, const QString& Key) {
  const QString group = KeyParts(Key).join(u'/');
  const QString file = StoreFile(Root);
  // The check for an empty group protects the root: QSettings::remove with an empty name clears
  // everything in the current group, here the whole file.
  if (group.isEmpty() || !QFileInfo::exists(file)) return false;
  QSettings settings(file, QSettings::IniFormat);
  if (!settings.contains(Below(group, KeyMarker))) return false;
  // Takes the marker, the values and all subkeys together. The parents have their own markers and
  // go on existing.
  settings.remove(group);
  return StoreWritten(settings);
}

} // namespace solvane
