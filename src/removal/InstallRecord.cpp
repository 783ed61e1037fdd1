/*
 * Keeps a line-based record of what an installation put down, and reads it back. The Add methods
 * turn their arguments into lines and pass them to Append, which checks the first line and adds
 * the new ones at the end under the mutex. The parser splits at line breaks, decodes the values
 * and sorts them into sets, counting the lines it cannot use. Encoded and Decoded must stay
 * matched, because a raw line break in a path would split its line.
 */
#include "removal/InstallRecord.h"

#include "util/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {
namespace {

QString Encoded(QString path) {
  // The percent sign goes first; otherwise the codes added below would be encoded again and CR
  // would end up as "%250D".
  path.replace(u'%', QLatin1String("%25"));
  path.replace(u'\r', QLatin1String("%0D"));
  path.replace(u'\n', QLatin1String("%0A"));
  return path;
}

// Decodes in one pass from left to right, so a result is not decoded twice: "%250A" gives the text
// "%0A", not a line break. Any other percent sign is kept as it is.
QString Decoded(const QString& value) {
  QString path;
  path.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QStringView code = QStringView(value).mid(i, 3);
    if (code == u"%25") {
      path += u'%';
    } else if (code == u"%0D") {
      path += u'\r';
    } else if (code == u"%0A") {
      path += u'\n';
    } else {
      path += value[i];
      continue;
    }
    // Skips the rest of the code; the loop itself steps over its first character.
    i += 2;
  }
  return path;
}

// A path below the target folder with nothing that could lead out of it.
bool UsablePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0))) return false;
  // "a//b" and "a/" fail on an empty part and "a/../b" on "..", while a name such as "..a" passes.
  for (const QStringView part : QStringView(path).split(u'/'))
    if (part.isEmpty() || part == u"." || part == u"..") return false;
  return true;
}

// An archive's inner path as the record keeps it: "./" and repeated or
// trailing "/" dropped.
QString RecordedPath(QString path) {
  while (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
  path = QDir::cleanPath(path);
  // cleanPath turns "./" and the like into ".", which names the target folder itself; the callers
  // skip the empty result.
  return path == u"." ? QString() : path;
}

} // namespace

std::optional<InstallRecord> ParseInstallRecord(const QByteArray& bytes) {
  const QByteArray header(kInstallRecordHeader);
  // The line break is part of the comparison, so a longer first line that merely starts like the
  // header is refused. The header alone gives an empty record.
  if (!bytes.startsWith(header + '\n') && bytes != header) return std::nullopt;
  InstallRecord record;
  qsizetype start = header.size() + 1;
  while (start < bytes.size()) {
    const qsizetype end = bytes.indexOf('\n', start);
    // A line without its break was cut off while it was written.
    if (end < 0) break;
    const QString line = QString::fromUtf8(bytes.mid(start, end - start));
    start = end + 1;
    // Only the first blank separates, so paths may contain blanks. In a line without one, left(-1)
    // returns the whole line as the kind and the value stays empty, so it is rejected below.
    const qsizetype blank = line.indexOf(u' ');
    const QString kind = line.left(blank);
    const QString value = blank < 0 ? QString() : Decoded(line.mid(blank + 1));
    QSet<QString>* into = kind == u"file"       ? &record.Files
                          : kind == u"folder"   ? &record.Folders
                          : kind == u"download" ? &record.Downloads
                          : kind == u"port"     ? &record.Ports
                                                : nullptr;
    if (into == nullptr || !(into == &record.Ports ? !value.isEmpty() : UsablePath(value))) {
      ++record.RejectedLines;
      continue;
    }
    // The sets absorb duplicates, so items recorded again by a repeated installation count once.
    into->insert(value);
  }
  return record;
}

std::optional<InstallRecord> ReadInstallRecord(const QString& targetDir) {
  if (targetDir.isEmpty()) return std::nullopt;
  QFile file(targetDir + QLatin1String(kInstallRecordFile));
  if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return ParseInstallRecord(file.readAll());
}

void InstallRecordWriter::AddItems(const QString& targetDir, const QStringList& paths) {
  QStringList lines;
  for (const QString& item : paths) {
    const QString path = RecordedPath(item);
    // The kind is taken from item, because RecordedPath has already dropped the trailing "/" from
    // path.
    if (!path.isEmpty()) lines << (item.endsWith(u'/') ? QStringLiteral("folder ") : QStringLiteral("file ")) + Encoded(path);
  }
  Append(targetDir, lines);
}

void InstallRecordWriter::AddDownloads(const QString& targetDir, const QStringList& fileNames) {
  QStringList lines;
  for (const QString& name : fileNames) {
    const QString path = RecordedPath(name);
    if (!path.isEmpty()) lines << QStringLiteral("download ") + Encoded(path);
  }
  Append(targetDir, lines);
}

void InstallRecordWriter::AddPort(const QString& targetDir, const QString& port) {
  Append(targetDir, {QStringLiteral("port ") + Encoded(port)});
}

void InstallRecordWriter::Append(const QString& targetDir, const QStringList& lines) {
  if (lines.isEmpty()) return;
  // Held from the size check to the write, so two calls on this writer cannot both find the file
  // empty and write the first line twice.
  std::lock_guard guard(mutex_);
  const QString path = targetDir + QLatin1String(kInstallRecordFile);
  const auto failed = [&path](const QString& why) {
    return AppError(QStringLiteral("Cannot write the installation record %1: %2").arg(path, why));
  };
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw failed(QStringLiteral("its folder cannot be created"));
  QFile file(path);
  // ReadWrite creates a missing file but does not truncate an existing one, so earlier lines stay.
  if (!file.open(QIODevice::ReadWrite)) throw failed(file.errorString());
  QByteArray bytes;
  if (file.size() == 0) {
    bytes = QByteArray(kInstallRecordHeader) + '\n';
  } else {
    const QByteArray header(kInstallRecordHeader);
    if (file.read(header.size() + 1) != header + '\n') throw failed(QStringLiteral("it is not an installation record"));
    // A line cut off by a killed run is ended, so it stays one damaged line.
    if (file.seek(file.size() - 1) && file.read(1) != "\n") bytes = "\n";
  }
  for (const QString& line : lines) bytes += line.toUtf8() + '\n';
  // The checks above moved the read position, so the end is sought again. The flush brings out a
  // write error here, where it can still be thrown.
  if (!file.seek(file.size()) || file.write(bytes) != bytes.size() || !file.flush()) throw failed(file.errorString());
}

} // namespace solvane
