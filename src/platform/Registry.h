#pragma once

#include "util/AppError.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

namespace solvane {

// The registry roots the installer writes below.
enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// Raised when a value cannot be written into a key that was opened.
class RegistryError : public AppError {
public:
  using AppError::AppError;
};

// Folder of the registry store, ending in "/": the environment variable
// SOLVANE_REGISTRY_DIR when set, else "solvane/registry/" in the user's
// configuration folder (~/.config/solvane/registry/). Each root is one INI
// file in it. Read on every call, so a change of the variable takes effect.
QString RegistryFolder();

// One open key of the registry store. Key paths are written as on Windows,
// "\SOFTWARE\Solvane": backslashes separate the keys (a "/" is part of a key's
// name), empty parts are skipped, and key and value names ignore letter case.
// The value name "" is the key's default value. Values are strings.
class RegistryKey {
public:
  explicit RegistryKey(RegistryRoot Root);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens Key, closing any key open before. Without CanCreate a missing key
  // gives false and nothing is created. With CanCreate the key and its missing
  // parents are created; false when the store cannot be written.
  bool OpenKey(const QString& Key, bool CanCreate);
  void CloseKey();
  bool IsOpen() const { return open_; }

  // The value, or nothing when no key is open or the value is missing.
  std::optional<QString> ReadString(const QString& Name) const;
  bool ValueExists(const QString& Name) const { return ReadString(Name).has_value(); }

  // Throws RegistryError when no key is open or the value cannot be stored.
  void WriteString(const QString& Name, const QString& Value);

  // Removes one value; false when no key is open or the store cannot be written.
  bool DeleteValue(const QString& Name);

private:
  RegistryRoot root_;
  std::unique_ptr<QSettings> settings_;
  QString group_;
  bool open_ = false;
};

bool RegistryKeyExists(RegistryRoot Root, const QString& Key);

// The string value, or nothing when the key or the value is missing.
std::optional<QString> ReadRegistryString(RegistryRoot Root, const QString& Key, const QString& ValueName);

// Opens Key creating it and its parents, writes the value and closes the key.
// A key that cannot be opened or created is skipped silently; a value that
// cannot be stored in an opened key raises RegistryError.
void WriteRegistryString(RegistryRoot Root, const QString& Key, const QString& ValueName, const QString& Value);

// The names of the key's values, lower-cased (names ignore letter case);
// empty when the key is missing.
QStringList RegistryValueNames(RegistryRoot Root, const QString& Key);

// Removes one value of a key; true when it is not there afterwards (also when
// the key or the value was missing), false when the store cannot be written.
bool DeleteRegistryValue(RegistryRoot Root, const QString& Key, const QString& ValueName);

// Removes the key when it holds no value and no key below it; true when it
// is removed, false when it is missing, holds something or the store cannot
// be written.
bool DeleteRegistryKeyIfEmpty(RegistryRoot Root, const QString& Key);

// Removes a key with its values and all keys below it. False for the root
// itself, for a missing key and when the store cannot be written.
bool DeleteRegistryKey(RegistryRoot Root, const QString& Key);

} // namespace solvane
