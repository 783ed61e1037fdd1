#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace solvane {

enum class WriteOutcome { Written, Unchanged };

// Puts `bytes` at `path` unless the file there already holds exactly these
// bytes, in which case it is left alone (its time included), so a static
// server and its clients see only real changes. A changed file is replaced
// atomically (written beside it, then renamed), creating missing folders.
// Throws PublishError when the file cannot be written.
WriteOutcome WriteIfChanged(const QString& path, const QByteArray& bytes);

// The same for the contents of the file `source`, compared and copied in
// chunks so that large archives never sit in memory whole.
WriteOutcome CopyIfChanged(const QString& source, const QString& path);

// Deletes every file below `root` (ending in "/") whose path relative to it
// is not in `keep`, then every folder left empty; returns the deleted files'
// full paths, sorted. A missing root deletes nothing. Throws PublishError
// when a file cannot be deleted.
QStringList PruneFolder(const QString& root, const QSet<QString>& keep);

} // namespace solvane
