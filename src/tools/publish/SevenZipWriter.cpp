/*
 * Writes one 7z archive through libarchive in a form that can be repeated byte for byte.
 * WriteSevenZip sorts the items, sets up the writer and passes each item to WriteItem, which
 * streams the file in chunks so its size does not matter for memory. Handles free the libarchive
 * objects on every way out, and errors leave as PublishError.
 */
#include "tools/publish/SevenZipWriter.h"

#include "tools/publish/PublishError.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace solvane {
namespace {

struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveWriterHandle = std::unique_ptr<archive, ArchiveWriteFree>;
using EntryHandle = std::unique_ptr<archive_entry, EntryFree>;

constexpr qint64 kChunk = 64 * 1024;

// Reads the writer's last error, so call it straight after the failed call, while the writer still
// exists.
[[noreturn]] void Fail(archive* a, const QString& what) {
  throw PublishError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(archive_error_string(a))));
}

void WriteItem(archive* a, const ArchiveItem& item) {
  QFile source(item.source);
  if (!source.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read %1: %2").arg(item.source, source.errorString()));
  // Taken once: the header declares this size before any data follows, and the loop never writes
  // more.
  const qint64 size = source.size();

  EntryHandle entry(archive_entry_new());
  const QByteArray name = item.innerPath.toUtf8();
  archive_entry_set_pathname_utf8(entry.get(), name.constData());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), item.executable ? 0755 : 0644);
  archive_entry_set_size(entry.get(), size);
  archive_entry_set_mtime(entry.get(), static_cast<time_t>(kArchiveItemTime), 0);
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) Fail(a, QStringLiteral("cannot add %1").arg(item.innerPath));

  QByteArray chunk(kChunk, Qt::Uninitialized);
  qint64 written = 0;
  // A file of 150000 bytes goes through in steps of 65536, 65536 and 18928. An early end or a read
  // error leaves the loop with `written` short.
  while (written < size) {
    const qint64 got = source.read(chunk.data(), std::min(kChunk, size - written));
    if (got <= 0) break;
    if (archive_write_data(a, chunk.constData(), static_cast<size_t>(got)) != got)
      Fail(a, QStringLiteral("cannot compress %1").arg(item.source));
    written += got;
  }
  // A file that shrank leaves `written` below `size`; one that grew is not at its end.
  if (written != size || !source.atEnd())
    throw PublishError(QStringLiteral("%1 changed while it was read; publish again").arg(item.source));
  if (archive_write_finish_entry(a) != ARCHIVE_OK) Fail(a, QStringLiteral("cannot finish %1").arg(item.innerPath));
}

} // namespace

void WriteSevenZip(QList<ArchiveItem> items, const QString& archivePath, int level) {
  // The list was passed by value, so the caller's order is untouched.
  std::sort(items.begin(), items.end(),
            [](const ArchiveItem& a, const ArchiveItem& b) { return a.innerPath < b.innerPath; });

  ArchiveWriterHandle a(archive_write_new());
  if (!a) throw PublishError(QStringLiteral("cannot create a 7z writer"));
  const QByteArray levelText = QByteArray::number(std::clamp(level, 0, 9));
  if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "7zip", "compression", "lzma2") != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "7zip", "compression-level", levelText.constData()) != ARCHIVE_OK)
    Fail(a.get(), QStringLiteral("cannot set up the 7z writer"));
  // The last block is not padded.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open_filename(a.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
    Fail(a.get(), QStringLiteral("cannot create %1").arg(archivePath));

  for (const ArchiveItem& item : items) WriteItem(a.get(), item);

  // Closed explicitly because closing still writes output, and the handle's deleter would drop a
  // failure.
  if (archive_write_close(a.get()) != ARCHIVE_OK) Fail(a.get(), QStringLiteral("cannot finish %1").arg(archivePath));
}

} // namespace solvane
