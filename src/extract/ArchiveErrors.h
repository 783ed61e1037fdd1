#pragma once

#include "util/AppError.h"

namespace solvane {

// An archive that cannot be opened, read or written out: missing, damaged,
// truncated, or a disk write that failed.
class ArchiveError : public AppError {
public:
  using AppError::AppError;
};

// An item whose path or link would land outside the target folder, or whose
// kind (device, pipe, hard link) an installer archive never carries.
class UnsafeEntryError : public ArchiveError {
public:
  using ArchiveError::ArchiveError;
};

// An archive that unpacks to more than the bound its catalogue sets: a
// damaged or hostile archive, which would fill the disk.
class ArchiveTooLargeError : public ArchiveError {
public:
  using ArchiveError::ArchiveError;
};

// The target's file system has less free space than the archive unpacks to.
class DiskSpaceError : public ArchiveError {
public:
  using ArchiveError::ArchiveError;
};

} // namespace solvane
