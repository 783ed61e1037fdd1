#include "extract/SevenZipReader.h"

#include "extract/ArchiveErrors.h"
#include "extract/ArchiveHandles.h"
#include "extract/EntryPathRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <climits>
#include <mutex>

namespace solvane {

namespace {

// Read size handed to libarchive's file reader.
constexpr size_t kReadBlockSize = 128 * 1024;

QString ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

QString Quoted(const char* text) { return u'"' + QString::fromLocal8Bit(text) + u'"'; }

// libarchive's disk writer reads the umask on every item by setting it to 0
// and back, and creates the item's file right after. Two writers doing that
// at once can read each other's 0 and leave the process umask at 0, so items
// come out world-writable. Every disk-writer call that touches the umask runs
// under this one lock.
std::mutex& UmaskLock() {
  static std::mutex lock;
  return lock;
}

ArchiveReader OpenArchive(const QString& path) {
  ArchiveReader reader(archive_read_new());
  if (!reader) throw ArchiveError(QStringLiteral("Cannot create an archive reader."));
  archive_read_support_format_7zip(reader.get());
  const QByteArray name = QFile::encodeName(path);
  if (archive_read_open_filename(reader.get(), name.constData(), kReadBlockSize) != ARCHIVE_OK)
    throw ArchiveError(QStringLiteral("Cannot open the archive: ") + ErrorText(reader.get()));
  return reader;
}

ArchiveWriter NewDiskWriter() {
  std::lock_guard guard(UmaskLock());
  ArchiveWriter writer(archive_write_disk_new());
  if (!writer) throw ArchiveError(QStringLiteral("Cannot create a disk writer."));
  // No ARCHIVE_EXTRACT_PERM and no _OWNER: modes keep their permission bits
  // under the umask, lose set-uid, set-gid and sticky bits, and files belong to
  // whoever runs the installer. No _SECURE_NOABSOLUTEPATHS: every item gets an
  // absolute path below the target folder here, and EntryPathStaysInside has
  // refused absolute inner paths already.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  return writer;
}

// Refuses what an installer archive must not do to the disk. Returns the
// item's inner path.
QByteArray CheckedEntryPath(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr)
    throw ArchiveError(QStringLiteral("An item name cannot be represented in the current locale."));
  const QByteArray inner(path);
  if (!EntryPathStaysInside(inner))
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" lies outside the target folder."));
  if (archive_entry_hardlink(entry) != nullptr)
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" is a hard link."));

  switch (archive_entry_filetype(entry)) {
  case AE_IFREG:
  case AE_IFDIR:
    break;
  case AE_IFLNK: {
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr || !LinkStaysInside(inner, QByteArray(target)))
      throw UnsafeEntryError(QStringLiteral("Link ") + Quoted(path) + QStringLiteral(" points outside the target folder (") +
                             Quoted(target ? target : "") + QStringLiteral(")."));
    break;
  }
  default:
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" is not a file, folder or link."));
  }
  return inner;
}

void CopyData(archive* in, archive* out, const QByteArray& path) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return;
    // A warning here is a CRC mismatch: the data is damaged.
    if (r != ARCHIVE_OK)
      throw ArchiveError(QStringLiteral("Cannot read ") + Quoted(path.constData()) + QStringLiteral(": ") + ErrorText(in));
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      throw ArchiveError(QStringLiteral("Cannot write ") + Quoted(path.constData()) + QStringLiteral(": ") + ErrorText(out));
  }
}

} // namespace

SevenZipReader::SevenZipReader() : SevenZipReader(&SevenZipReader::AvailableBytes) {}

SevenZipReader::SevenZipReader(FreeSpaceProbe probe) : probe_(std::move(probe)) {}

qint64 SevenZipReader::AvailableBytes(const QString& folder) {
  const QStorageInfo storage(folder);
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

void SevenZipReader::Open(const QString& ArchivePath) {
  Close();
  ArchiveReader reader = OpenArchive(ArchivePath);
  qint64 size = 0;
  qint64 items = 0;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    CheckedEntryPath(entry);
    if (archive_entry_filetype(entry) == AE_IFREG) size += archive_entry_size(entry);
    ++items;
  }
  // A warning here means a name that cannot be converted: it would be
  // written under a wrong or empty name.
  if (r != ARCHIVE_EOF) throw ArchiveError(QStringLiteral("Damaged archive: ") + ErrorText(reader.get()));

  archivePath_ = ArchivePath;
  unpackedSize_ = size;
  itemCount_ = items;
  open_ = true;
}

void SevenZipReader::CheckFreeSpace(const QString& folder) const {
  const qint64 available = probe_ ? probe_(folder) : -1;
  if (available >= 0 && available < unpackedSize_)
    throw DiskSpaceError(QStringLiteral("Not enough free space in \"%1\": the archive unpacks to %2 bytes, %3 bytes are free.")
                             .arg(folder)
                             .arg(unpackedSize_)
                             .arg(available));
}

void SevenZipReader::ExtractAll(const QString& Folder) {
  if (!open_) throw ArchiveError(QStringLiteral("No archive is open."));
  if (!QDir().mkpath(Folder)) throw ArchiveError(QStringLiteral("Cannot create the folder \"%1\".").arg(Folder));
  // libarchive refuses to write through a symbolic link, also one among the
  // target folder's own parents, so the prefix is the folder's real path.
  const QString real = QFileInfo(Folder).canonicalFilePath();
  if (real.isEmpty()) throw ArchiveError(QStringLiteral("Cannot resolve the folder \"%1\".").arg(Folder));
  CheckFreeSpace(real);

  QByteArray prefix = QFile::encodeName(real);
  if (!prefix.endsWith('/')) prefix += '/';

  ArchiveReader in = OpenArchive(archivePath_);
  ArchiveWriter out = NewDiskWriter();
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    const QByteArray inner = CheckedEntryPath(entry);
    const QByteArray full = prefix + inner;
    // Longer paths make libarchive change the process's current folder,
    // which would move every other extraction running at the same time.
    if (full.size() >= PATH_MAX)
      throw ArchiveError(QStringLiteral("Item ") + Quoted(inner.constData()) + QStringLiteral(" has too long a path."));
    archive_entry_copy_pathname(entry, full.constData());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    int written;
    {
      std::lock_guard guard(UmaskLock());
      written = archive_write_header(out.get(), entry);
    }
    if (written < ARCHIVE_WARN)
      throw ArchiveError(QStringLiteral("Cannot create ") + Quoted(inner.constData()) + QStringLiteral(": ") + ErrorText(out.get()));
    if (archive_entry_filetype(entry) == AE_IFREG) CopyData(in.get(), out.get(), inner);
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      throw ArchiveError(QStringLiteral("Cannot finish ") + Quoted(inner.constData()) + QStringLiteral(": ") + ErrorText(out.get()));
  }
  if (r != ARCHIVE_EOF) throw ArchiveError(QStringLiteral("Damaged archive: ") + ErrorText(in.get()));
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    throw ArchiveError(QStringLiteral("Cannot finish the folders: ") + ErrorText(out.get()));
}

void SevenZipReader::Close() {
  open_ = false;
  archivePath_.clear();
  unpackedSize_ = 0;
  itemCount_ = 0;
}

} // namespace solvane
