#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <vector>

struct archive;
struct archive_entry;

namespace solvane {

// Writes the items of an archive below one folder with the project's own
// file calls, never through libarchive's disk writer (which sets the process
// umask to 0 and back around every item, so files other threads create at
// that moment come out writable by everyone).
//
// Modes are explicit: files are created private (0600), filled, then given
// the archive's permission bits by fchmod; folders are created private and
// get theirs once everything below them is written. Write permission for
// group and others is always dropped, as is whatever the process umask (read
// once, never changed) takes away; set-uid, set-gid and sticky bits never
// survive. Modification times are the archive's; a folder's are set last.
//
// Every path is walked component by component from the folder's descriptor
// without following links: a link on disk in the middle of an item's path
// raises, a link, file or empty folder in the item's own place is replaced.
// The caller checks the inner paths and link targets first
// (EntryPathRules.h). Failures raise ArchiveError.
class EntryWriter {
public:
  // `root` is the folder's real path, ending in "/".
  explicit EntryWriter(QByteArray root);
  ~EntryWriter();

  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Bounds the bytes all files together may take, holes included: the write
  // that would pass `limit` raises ArchiveTooLargeError with the text
  // `message` makes of the bytes it would come to. -1: no bound.
  void LimitBytes(qint64 limit, std::function<QString(qint64 bytes)> message);

  // Writes the current item of `in` (its header just read) at `inner`.
  void Write(archive* in, archive_entry* entry, const QByteArray& inner);

  // Gives the folders their modes and times, deepest first.
  void Finish();

private:
  struct PendingFolder {
    QByteArray path;
    bool created; // a folder that was there before keeps its mode
    mode_t mode;
    timespec times[2];
  };

  // Descriptor of the folder holding the item at `steps`, created as needed.
  int ParentFolder(const QList<QByteArray>& steps, const QByteArray& inner);
  void WriteFile(archive* in, archive_entry* entry, int parent, const QByteArray& name, const QByteArray& inner);
  void WriteFolder(archive_entry* entry, int parent, const QList<QByteArray>& steps, const QByteArray& inner);
  void WriteLink(archive_entry* entry, int parent, const QByteArray& name, const QByteArray& inner);
  mode_t ModeFor(archive_entry* entry) const;
  // Counts `bytes` more against the bound.
  void Count(qint64 bytes);

  QByteArray root_;
  mode_t dropped_;       // bits never given: group and world write, the umask's
  int rootFd_ = -1;
  QByteArray parentKey_; // inner path of the folder parentFd_ is open on
  int parentFd_ = -1;
  std::vector<PendingFolder> folders_;
  QSet<QByteArray> made_; // folders this writer created on the way, as "a/b/"
  qint64 limit_ = -1;
  qint64 written_ = 0;
  std::function<QString(qint64)> tooLarge_;
};

} // namespace solvane
