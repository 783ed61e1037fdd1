#pragma once

#include <QString>
#include <QStringList>

namespace solvane {

// The ALSA playback devices of this computer, by name (at most 31 characters
// each), read in turn from the first source that lists any:
//   `procAsound`/pcm              "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1"
//   `procAsound`/cardN/pcmMp/info  its "name:" line (systems without the pcm summary)
//   `devSnd`/pcmCNDMp              the device nodes ("ALSA card N device M"), for
//                                  sandboxes that hide /proc/asound but pass the devices
// Empty only when none of them shows a playback device: a real absence.
// Never raises.
QStringList AlsaPlaybackDevices(const QString& procAsound = QStringLiteral("/proc/asound"),
                                const QString& devSnd = QStringLiteral("/dev/snd"));

} // namespace solvane
