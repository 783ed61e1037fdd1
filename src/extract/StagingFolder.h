#pragma once

#include <QString>
#include <QStringList>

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
  // Makes the folder, empty, and the staging root it lies in.
  void Create();
  // Records, in one rename, that the staged items may go into place.
  void Confirm();
  bool Confirmed() const;
  // Moves the staged items into the target and removes the staging folder.
  // Refused unless confirmed.
  void MoveIntoPlace();
  // Removes the staging folder with what it holds, and the staging root
  // once no other archive is staged in it.
  void Discard();

  // The name of one attempt at unpacking an archive: the archive's path
  // below the target (any folder), made one name, and the attempt's number,
  // so that a late attempt never shares a folder with one that is ending.
  static QString NameFor(const QString& archiveInTarget, qsizetype attempt);

  // What a run that was killed left staged below `target`: a confirmed
  // archive's items go into place (the move a kill cut short ends), an
  // unconfirmed one's are removed. Returns one line per archive, for the log.
  static QStringList Recover(const QString& target);

private:
  QString target_;
  QString path_;
};

} // namespace solvane
