#pragma once

#include <archive.h>

#include <memory>

namespace solvane {

// Owners of libarchive handles. Freeing a disk writer also closes it, which
// applies the folder modes and times it deferred.
struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;

} // namespace solvane
