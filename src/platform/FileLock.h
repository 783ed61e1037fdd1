#pragma once

#include <QString>

namespace solvane {

// Whether another program holds the file so that it must not be written now.
// False when no file is at Path (a folder counts as no file). True when the
// file cannot be opened for reading and writing, or when another open file
// description holds an exclusive lock (flock) on it. Takes no lock that could
// outlast the call: a shared probe, released at once.
bool IsFileInUse(const QString& Path);

// An exclusive lock on a folder that lasts as long as the object (or until
// Release): a second holder, in this process or another, is refused. The
// lock goes with the process, so a killed holder never leaves it behind.
// Programs the holder starts do not inherit it.
class FolderLock {
public:
  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks the existing folder `Folder`; true when this object holds it now
  // (also when it held it already). A lock on another folder is released
  // first. False when another holder has it or the folder cannot be opened.
  bool TryLock(const QString& Folder);
  void Release();
  QString Folder() const { return folder_; }

private:
  int fd_ = -1;
  QString folder_;
};

} // namespace solvane
