/*
 * Derives the relative paths of a module's folder, archive, file list and icons from its name,
 * group and language by string rules alone, without looking at the disk. Names and groups are
 * compared case-sensitively.
 */
#include "tools/publish/ChannelLayout.h"

namespace solvane {

// The name is tested before the group, so "sdk" gets its own folder whatever its group.
QString ModuleFolderOf(const QString& name, const QString& group) {
  if (name == u"sdk") return QStringLiteral("sdk/");
  if (group == u"AVATARS") return QStringLiteral("modules/agent/characters/") + name + u'/';
  return QStringLiteral("modules/") + name + u'/';
}

// Lowers the whole name: "Agent" and "PT" give "agent_win32_pt.7z".
QString ModuleArchiveName(const QString& name, const QString& language) {
  return (name + QStringLiteral("_win32_") + language + QStringLiteral(".7z")).toLower();
}

// Lowers only the language, unlike ModuleArchiveName: "Agent" and "PT" outside AVATARS give
// "modules/Agent/Agent_win32_pt.xml".
QString FileListPath(const QString& name, const QString& group, const QString& language) {
  return ModuleFolderOf(name, group) + name + QStringLiteral("_win32_") + language.toLower() + QStringLiteral(".xml");
}

QString InstalledIconPath(const QString& name, const QString& group) {
  if (name == u"kernel") return {};
  if (name == u"sdk") return QStringLiteral("sdk/images/icon.png");
  if (group != u"AVATARS") return QStringLiteral("modules/") + name + QStringLiteral("/images/icon.png");
  return QStringLiteral("modules/agent/characters/") + name + QStringLiteral("/icon.png");
}

QString ServedIconPath(const QString& name, const QString& group) {
  if (name == u"kernel") return {};
  if (name == u"sdk") return QStringLiteral("sdk.png");
  if (group != u"AVATARS") return name + QStringLiteral(".png");
  return name + QStringLiteral("/icon.png");
}

} // namespace solvane
