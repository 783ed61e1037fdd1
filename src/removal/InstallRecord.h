#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace solvane {

// The installation's record, in its target folder: what this installer put
// down there and on the machine, so that a removal takes exactly that, with
// no server. It is a text file of lines after a fixed first line; each line is
// a kind and a value separated by one blank:
//
//   file modules/kernel/bin/win32/kernel.exe   an item an archive unpacked
//   folder modules/kernel/                     a folder an archive held
//   download kernel_win32_en.7z                a file fetched into the target
//   port 8000/tcp                              a firewall port the installation opened
//
// Paths are relative to the target folder, with "/" between their parts;
// "%", CR and LF in them are written as %25, %0D and %0A. Lines are only ever
// appended, so a run killed while writing loses at most its last line, which
// the reader then ignores (it has no line break). A folder counts as holding
// an installation only when this file is there and begins with the first line.
inline constexpr auto kInstallRecordFile = "database/install-record.txt";
inline constexpr auto kInstallRecordHeader = "Solvane Setup installation record 1";

struct InstallRecord {
  QSet<QString> Files;     // unpacked items (files and links)
  QSet<QString> Folders;   // folders the archives held, without a trailing "/"
  QSet<QString> Downloads; // files fetched into the target folder
  QSet<QString> Ports;     // "8000/tcp": ports the installation opened
  int RejectedLines = 0;   // lines of an unknown kind or with an unusable path
};

// Reads a record's bytes; nothing when they do not begin with the first line.
// A path that is absolute, empty, or has an empty, "." or ".." part is left
// out (counted in RejectedLines): nothing outside the target can be named.
std::optional<InstallRecord> ParseInstallRecord(const QByteArray& bytes);

// The record of the installation in `targetDir` (ending in "/"); nothing when
// the folder holds none.
std::optional<InstallRecord> ReadInstallRecord(const QString& targetDir);

// Appends to the record of one target folder, creating it (and database/)
// with its first line when it is missing. Callable from any thread: the
// lines of one call are written together, under the writer's own mutex.
class InstallRecordWriter {
public:
  // `paths` as an archive lists them: a folder ends in "/", any other item
  // is a file. Throws AppError when the record cannot be written.
  void AddItems(const QString& targetDir, const QStringList& paths);
  void AddDownloads(const QString& targetDir, const QStringList& fileNames);
  void AddPort(const QString& targetDir, const QString& port);

private:
  void Append(const QString& targetDir, const QStringList& lines);

  std::mutex mutex_;
};

} // namespace solvane
