/*
 * Lists and unpacks 7z archives with libarchive in two passes. Opening walks the headers, refuses
 * items that must not be written and adds up the declared sizes; only a complete walk leaves the
 * reader open with its totals and paths. Extraction starts a fresh libarchive reader, from the
 * file or from the source still being fetched, checks each entry again and hands it to an
 * EntryWriter. Failures leave as exceptions, and limits have to be set before opening because both
 * passes use them.
 */
#include "extract/SevenZipReader.h"

#include "extract/ArchiveErrors.h"
#include "extract/ArchiveHandles.h"
#include "extract/ArrivingArchive.h"
#include "extract/EntryPathRules.h"
#include "extract/EntryWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <climits>
#include <limits>

namespace solvane {

namespace {

// Read size handed to libarchive's file reader.
constexpr size_t kReadBlockSize = 128 * 1024;

// libarchive hands back null when it recorded no message, and QString would turn that into an
// empty text.
QString ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

QString Quoted(const char* text) { return u'"' + QString::fromLocal8Bit(text) + u'"'; }

ArchiveReader OpenArchive(const QString& path) {
  ArchiveReader reader(archive_read_new());
  if (!reader) throw ArchiveError(QStringLiteral("Cannot create an archive reader."));
  // Only the 7z format is enabled, so a zip or tar file is refused instead of being unpacked.
  archive_read_support_format_7zip(reader.get());
  const QByteArray name = QFile::encodeName(path);
  if (archive_read_open_filename(reader.get(), name.constData(), kReadBlockSize) != ARCHIVE_OK)
    throw ArchiveError(QStringLiteral("Cannot open the archive: ") + ErrorText(reader.get()));
  return reader;
}

} // namespace

// Refuses what an installer archive must not do to the disk. Returns the
// item's inner path.
QByteArray SevenZipReader::CheckedEntryPath(archive_entry* entry) const {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr)
    throw ArchiveError(QStringLiteral("An item name cannot be represented in the current locale."));
  const QByteArray inner(path);
  if (!EntryPathStaysInside(inner))
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" lies outside the target folder."));
  // A hard link entry can carry the type of an ordinary file, so the switch below would let it
  // through.
  if (archive_entry_hardlink(entry) != nullptr)
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" is a hard link."));

  switch (archive_entry_filetype(entry)) {
  case AE_IFREG:
  case AE_IFDIR:
    break;
  case AE_IFLNK: {
    // A relative target counts from the link's own folder, so the check needs the item's path too:
    // "../b" stays inside for "d/a" but leaves the target for "a". A target that cannot be read is
    // refused as well.
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr || !LinkStaysInside(inner, QByteArray(target)))
      throw UnsafeEntryError(QStringLiteral("Link ") + Quoted(path) + QStringLiteral(" points outside the target folder (") +
                             Quoted(target ? target : "") + QStringLiteral(")."));
    break;
  }
  // Devices, pipes and sockets end here.
  default:
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" is not a file, folder or link."));
  }
  const QByteArray reserved = ReservedPathHit(inner, limits_.reserved);
  if (!reserved.isEmpty())
    throw UnsafeEntryError(QStringLiteral("Item ") + Quoted(path) + QStringLiteral(" would replace the installer's own file ") +
                           Quoted(reserved.constData()) + u'.');
  return inner;
}

QString SevenZipReader::TooLargeMessage(qint64 bytes) const {
  return QStringLiteral("The archive unpacks to more than %1 bytes (%2 so far), more than its catalogue allows.")
      .arg(limits_.maxUnpacked)
      .arg(bytes);
}

SevenZipReader::SevenZipReader() : SevenZipReader(&SevenZipReader::AvailableBytes) {}

// The probe may be empty; CheckFreeSpace then treats the free space as unknown.
SevenZipReader::SevenZipReader(FreeSpaceProbe probe) : probe_(std::move(probe)) {}

qint64 SevenZipReader::AvailableBytes(const QString& folder) {
  const QStorageInfo storage(folder);
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Closing first means that a failed Open leaves the reader closed, not still describing the
// previous archive.
void SevenZipReader::Open(const QString& ArchivePath) {
  Close();
  ArchiveReader reader = OpenArchive(ArchivePath);
  ListItems(reader.get(), nullptr);
  archivePath_ = ArchivePath;
}

void SevenZipReader::Open(BlockingArchiveSource& source) {
  Close();
  ArchiveReader reader = source.Open();
  ListItems(reader.get(), &source);
  source_ = &source;
}

// A libarchive reader only moves forward and the listing has used up the first one, so extraction
// needs another from the same origin.
ArchiveReader SevenZipReader::Reopen() const {
  return source_ ? source_->Open() : OpenArchive(archivePath_);
}

void SevenZipReader::ListItems(archive* reader, const BlockingArchiveSource* source) {
  qint64 size = 0;
  qint64 items = 0;
  QStringList paths;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    QString path = QFile::decodeName(CheckedEntryPath(entry));
    // Declared sizes are the archive's word: summed without wrapping.
    if (archive_entry_filetype(entry) == AE_IFREG && __builtin_add_overflow(size, archive_entry_size(entry), &size))
      size = std::numeric_limits<qint64>::max();
    // Checked per item, so an oversized archive stops the listing early. A negative bound means
    // none; with a bound of 1000, a sum of 1000 passes and 1001 throws. Folders and links add
    // nothing to the sum.
    if (limits_.maxUnpacked >= 0 && size > limits_.maxUnpacked) throw ArchiveTooLargeError(TooLargeMessage(size));
    if (archive_entry_filetype(entry) == AE_IFDIR && !path.endsWith(u'/')) path += u'/';
    paths << path;
    ++items;
  }
  // A warning here means a name that cannot be converted: it would be
  // written under a wrong or empty name.
  if (r != ARCHIVE_EOF) {
    // The source's own error goes first, otherwise a stopped or stalled fetch would be reported as
    // a damaged archive.
    if (source) source->ThrowIfFailed();
    throw ArchiveError(QStringLiteral("Damaged archive: ") + ErrorText(reader));
  }

  // Set together and only after the last header was read, so a listing that throws midway leaves
  // no partial totals behind.
  unpackedSize_ = size;
  itemCount_ = items;
  itemPaths_ = std::move(paths);
  open_ = true;
}

void SevenZipReader::CheckFreeSpace(const QString& folder) const {
  // An unknown amount (-1) lets the extraction go ahead. Otherwise the space must cover the
  // declared total: for 1000 bytes, 999 free throws and 1000 passes.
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
  // Items are written below the folder's real path: links among its own
  // parents are resolved once here, links below it are never followed.
  const QString real = QFileInfo(Folder).canonicalFilePath();
  if (real.isEmpty()) throw ArchiveError(QStringLiteral("Cannot resolve the folder \"%1\".").arg(Folder));
  // Comes after mkpath because the file system can only be looked up for a folder that exists.
  CheckFreeSpace(real);

  // The canonical path has no trailing slash unless it is the root itself, and inner paths are
  // appended directly to the prefix.
  QByteArray prefix = QFile::encodeName(real);
  if (!prefix.endsWith('/')) prefix += '/';

  ArchiveReader in = Reopen();
  EntryWriter out(prefix);
  // Open could only judge the sizes the archive declares; this bound applies to the bytes really
  // written.
  out.LimitBytes(limits_.maxUnpacked, [this](qint64 bytes) { return TooLargeMessage(bytes); });
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    // The headers are read anew here, so the checks from the listing are repeated on what is about
    // to be written.
    const QByteArray inner = CheckedEntryPath(entry);
    // Folders get their modes by their full path at the end, and every other
    // part of the installer names files by full path too.
    if (prefix.size() + inner.size() >= PATH_MAX)
      throw ArchiveError(QStringLiteral("Item ") + Quoted(inner.constData()) + QStringLiteral(" has too long a path."));
    try {
      out.Write(in.get(), entry, inner);
    } catch (const ArchiveError&) {
      // A wait that was stopped or ran out shows here as a failed read.
      if (source_) source_->ThrowIfFailed();
      throw;
    }
  }
  if (r != ARCHIVE_EOF) {
    if (source_) source_->ThrowIfFailed();
    throw ArchiveError(QStringLiteral("Damaged archive: ") + ErrorText(in.get()));
  }
  // Reached only when every item was written; a throw above skips it.
  out.Finish();
}

void SevenZipReader::TestAll() {
  if (!open_) throw ArchiveError(QStringLiteral("No archive is open."));
  ArchiveReader in = OpenArchive(archivePath_);
  archive_entry* entry = nullptr;
  qint64 bytes = 0;
  int r;
  while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    const QByteArray inner = CheckedEntryPath(entry);
    // Folders and links have no data to verify, but their paths were still checked above.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int data;
    while ((data = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      // Counts the bytes really unpacked, not the declared sizes. On overflow the builtin stores a
      // wrapped value, so the sum is pinned to the maximum and still exceeds any smaller bound.
      if (__builtin_add_overflow(bytes, qint64(size), &bytes)) bytes = std::numeric_limits<qint64>::max();
      if (limits_.maxUnpacked >= 0 && bytes > limits_.maxUnpacked) throw ArchiveTooLargeError(TooLargeMessage(bytes));
    }
    // A warning here is a CRC mismatch: the data is damaged.
    if (data != ARCHIVE_EOF)
      throw ArchiveError(QStringLiteral("Cannot read ") + Quoted(inner.constData()) + QStringLiteral(": ") + ErrorText(in.get()));
  }
  if (r != ARCHIVE_EOF) throw ArchiveError(QStringLiteral("Damaged archive: ") + ErrorText(in.get()));
}

// Limits and probe stay, since Open calls this first and would otherwise drop limits set just
// before it. The source is not owned, only forgotten.
void SevenZipReader::Close() {
  open_ = false;
  archivePath_.clear();
  source_ = nullptr;
  unpackedSize_ = 0;
  itemCount_ = 0;
  itemPaths_.clear();
}

} // namespace solvane
