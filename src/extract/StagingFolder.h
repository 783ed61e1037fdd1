#pragma once

#include <QString>

namespace solvane {

// Where an archive is unpacked before its digest is confirmed: a folder inside
// the target (so on the same drive, and every move is a rename), named after
// the archive. Nothing in it reaches the target until Confirm has recorded
// that the whole archive matched; MoveIntoPlace then renames every staged item
// over its place, one rename per item, so a kill leaves each file either
// staged or moved, never half-moved, and a second MoveIntoPlace finishes the
// rest. Discard removes the staged items and leaves the target as it was.
// Failures throw ArchiveError.
class StagingFolder {
public:
  StagingFolder(const QString& target, const QString& archiveName);

  // The folder to unpack into.
  QString Path() const { return path_; }
  bool Exists() const;
  // Records, in one rename, that the staged items may go into place.
  void Confirm();
  bool Confirmed() const;
  // Moves the staged items into the target and removes the staging folder.
  // Refused unless confirmed.
  void MoveIntoPlace();
  // Removes the staging folder with what it holds.
  void Discard();

private:
  QString target_;
  QString path_;
};

} // namespace solvane
