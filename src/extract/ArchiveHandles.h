#pragma once

#include <archive.h>

#include <memory>

namespace solvane {

// Owners of libarchive handles.
struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

} // namespace solvane
