/*
 * Tests a 7z archive by decoding it from front to back and discarding the data. The outer loop
 * walks the items, the inner one the blocks of each, and both must stop at a regular end for the
 * result to be true.
 */
#include "extract/ArchiveCheck.h"

#include "extract/ArchiveHandles.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace solvane {

bool SevenZipArchiveIntact(const QString& path) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return false;
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 128 * 1024) != ARCHIVE_OK)
    return false;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int data;
    // The body is empty because reading alone makes the library decode and check the data.
    while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
    }
    if (data != ARCHIVE_EOF) return false;
  }
  // Any other code, a mere warning included, ends the loop too and gives false.
  return r == ARCHIVE_EOF;
}

} // namespace solvane
