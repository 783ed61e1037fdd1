#pragma once

#include "util/AppError.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace solvane::ui {

// The media player behind the progress page's animation cannot be used.
class MediaPlayerError : public AppError {
public:
  using AppError::AppError;
};

// Whether a GStreamer element factory of that name is installed.
using ElementLookup = std::function<bool(const char* factoryName)>;

// The parts the animation needs that `isInstalled` does not know: the
// playbin pipeline, the ASF (Windows Media) demuxer and a WMV video decoder.
// Empty when all are there.
QStringList MissingMediaElements(const ElementLookup& isInstalled);

// The Debian and Ubuntu packages that bring the missing parts, each once
// ("gstreamer1.0-plugins-ugly" for a missing asfdemux). Empty when all are there.
QStringList MissingMediaPackages(const ElementLookup& isInstalled);

// "GStreamer lacks asfdemux. On Linux install the package
// gstreamer1.0-plugins-ugly (for example: sudo apt-get install ...)."; empty
// when all parts are there.
QString MissingMediaMessage(const ElementLookup& isInstalled);

// Looks elements up in the GStreamer registry of this process, starting
// GStreamer first if needed (throws MediaPlayerError when it cannot start).
bool GStreamerHasElement(const char* factoryName);

// "GStreamer 1.22.0" when GStreamer starts and every element the animation
// needs is installed; otherwise throws MediaPlayerError naming what is
// missing. A player must not be created before this passed, since some
// missing parts crash a player instead of reporting an error.
QString CheckedMediaPlayerVersion();

// Whether CheckedMediaPlayerVersion would pass.
bool MediaElementsReady();

// Makes Qt Multimedia use its GStreamer backend (the one that loops a video)
// unless the environment already chose one. Call before the first player.
void UseGStreamerMediaBackend();

} // namespace solvane::ui
