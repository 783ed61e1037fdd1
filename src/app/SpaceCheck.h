#pragma once

#include "catalog/TModule.h"
#include "util/TFile.h"

#include <QString>

#include <functional>

namespace solvane {

// What a run will put on the target's file system, worked out from the plan
// before the first byte is fetched.
struct SpaceEstimate {
  qint64 downloads = 0;    // archives and files still to fetch
  qint64 joinHeadroom = 0; // the largest of them once more: its part files are joined into one
  qint64 installed = 0;    // the selected modules' files and the animation, unpacked
  qint64 present = 0;      // bytes already in the target folder (its database/ aside), replaced or kept

  // Downloads stay until they are unpacked, so they count in full; the
  // unpacked files count less what the target folder already holds.
  qint64 Needed() const;
};

struct SpaceInput {
  TModules modules;            // the catalogue's modules; the selected ones are installed
  TFiles downloads;            // both workers' lists (empty offline: the archives are on the media)
  qint64 animationUnpacked = -1; // bytes of brain.wmv; -1: the catalogue does not say
  QString targetDir;           // ending in "/"
};

// A module without an unpacked size (a catalogue from an older publisher)
// counts with its archive's size; the animation archive, queued without a
// size, counts with the animation's (a video does not shrink in an archive).
SpaceEstimate EstimateSpace(const SpaceInput& input);

// Bytes the current user may still write on the file system that holds
// `folder` (or its nearest existing parent); -1 when that cannot be read.
qint64 FreeBytes(const QString& folder);
using FreeSpaceProbe = std::function<qint64(const QString& folder)>;

} // namespace solvane
