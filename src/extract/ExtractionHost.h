#pragma once

#include "extract/ExtractionLimits.h"
#include "util/InstallerServices.h"

#include <QString>
#include <QStringList>

namespace solvane {

// What the extraction workers need from the installer window. TFormMain
// implements it; tests use a recording fake.
//
// Log, SetProgress, TargetDir and LimitsFor are called from any thread: from download
// workers (which may hold the window's Lock for writing), from the offline
// worker and from the window's thread. TargetDir therefore must not take the
// Lock for reading. Every other member is called on the window's thread only.
class ExtractionHost : public InstallerServices {
public:
  // The target folder, ending in "/".
  virtual QString TargetDir() const = 0;
  // What the archive `fileName` (relative to the folder it was fetched into
  // or found in, as the lists name it) may write below the target folder.
  // Must not take the Lock for reading either.
  virtual ExtractionLimits LimitsFor(const QString& fileName) const = 0;
  // Sets the progress bar's caption alone and repaints it.
  virtual void SetProgressText(const QString& text) = 0;
  // Plays the animation video that the archive "brain.wmv.7z" holds.
  virtual void StartBrainAnimation() = 0;
  // An archive could not be unpacked; the installation lacks what it holds.
  // `archive` is the full path of the archive, `message` says why.
  virtual void ArchiveFailed(const QString& archive, const QString& message) = 0;
  // Any thread: an archive is about to write these items (inner paths below
  // the target folder, folders ending in "/"), so the installation records
  // them first. Throws when they cannot be recorded; nothing is written then.
  virtual void ItemsToWrite(const QStringList& items) { (void)items; }
};

} // namespace solvane
