#pragma once

#include "extract/ExtractionLimits.h"

#include <QString>
#include <QStringList>

#include "extract/ArchiveHandles.h"

#include <functional>

struct archive_entry;

namespace solvane {

class BlockingArchiveSource;

// Reads 7z archives (LZMA, LZMA2, BCJ and the other methods libarchive knows)
// and unpacks them into a folder. Use: construct, Open, ExtractAll, Close.
//
// Open lists the whole archive before anything is written, so a missing,
// damaged or truncated archive, or one holding an item that would land outside
// the target folder, raises there (ArchiveError, UnsafeEntryError). ExtractAll
// checks the free space of the target's file system, then writes every item at
// its inner path below the folder (EntryWriter): sub-folders are created,
// existing files replaced, the Unix permission bits the archive stores are
// kept (less the umask and never group- or world-writable) but set-uid,
// set-gid and sticky bits and owners never are. The process umask is never
// changed, so readers on other threads and the rest of the process are safe.
// Damage found while unpacking (bad CRC, corrupt stream) raises ArchiveError;
// what was written before stays. With limits set, an item at or below a
// reserved path is refused in Open like one outside the folder, and an
// archive that declares (Open) or writes (ExtractAll) more bytes than its
// bound raises ArchiveTooLargeError.
//
// One reader per thread; readers on different threads may run at once.
class SevenZipReader {
public:
  // Free bytes on the file system holding `folder`, or -1 when unknown.
  using FreeSpaceProbe = std::function<qint64(const QString& folder)>;

  SevenZipReader();
  explicit SevenZipReader(FreeSpaceProbe probe);

  SevenZipReader(const SevenZipReader&) = delete;
  SevenZipReader& operator=(const SevenZipReader&) = delete;

  // Applies to the next Open and ExtractAll.
  void SetLimits(ExtractionLimits limits) { limits_ = std::move(limits); }

  void Open(const QString& ArchivePath);
  // Reads an archive that is still being fetched: Open needs only its start
  // and end headers, ExtractAll waits for the packed bytes as it reaches
  // them. The source must outlive the reader's use of it. A stop or stall
  // while waiting raises ArrivalStoppedError or ArrivalStalledError.
  void Open(BlockingArchiveSource& source);
  void ExtractAll(const QString& Folder);
  // Reads every item's data as ExtractAll would, checksums and the bound
  // included, and writes nothing: whether the archive unpacks whole.
  void TestAll();
  void Close();

  bool IsOpen() const { return open_; }
  // Bytes of all files together once unpacked; known after Open.
  qint64 UnpackedSize() const { return unpackedSize_; }
  qint64 ItemCount() const { return itemCount_; }
  // The inner path of every item, folders ending in "/"; known after Open.
  const QStringList& ItemPaths() const { return itemPaths_; }

  // QStorageInfo's view of the folder's file system.
  static qint64 AvailableBytes(const QString& folder);

private:
  void CheckFreeSpace(const QString& folder) const;
  void ListItems(archive* reader, const BlockingArchiveSource* source);
  ArchiveReader Reopen() const;

  QByteArray CheckedEntryPath(archive_entry* entry) const;
  QString TooLargeMessage(qint64 bytes) const;

  FreeSpaceProbe probe_;
  ExtractionLimits limits_;
  QString archivePath_;
  BlockingArchiveSource* source_ = nullptr;
  bool open_ = false;
  qint64 unpackedSize_ = 0;
  qint64 itemCount_ = 0;
  QStringList itemPaths_;
};

} // namespace solvane
