/*
 * Lists playback devices from three sources, each tried only when the one before gave nothing. All
 * three add names through AddOnce, so the result holds distinct, non-empty names in the order
 * found. A file or folder that cannot be read counts as empty, which moves the search on to the
 * next source.
 */
#include "checks/SoundDevices.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace solvane {
namespace {

QString ReadSmall(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(file.read(64 * 1024));
}

void AddOnce(QStringList& devices, const QString& name) {
  // The cut comes before the duplicate test, so two names that differ only after character 31
  // become one entry.
  const QString shown = name.trimmed().left(31);
  if (!shown.isEmpty() && !devices.contains(shown)) devices.append(shown);
}

// "00-00: id : name : playback 1 : capture 1": the name is the second field.
QStringList FromPcmSummary(const QString& procAsound) {
  QStringList devices;
  for (const QString& line : ReadSmall(procAsound + QStringLiteral("/pcm")).split(u'\n')) {
    const QStringList fields = line.split(QStringLiteral(" : "));
    bool playback = false;
    for (const QString& field : fields) playback = playback || field.trimmed().startsWith(QStringLiteral("playback"));
    if (fields.size() < 3 || !playback) continue;
    // When the name is empty the id stands in: the part of "00-00: ALC892 Analog" after its first
    // colon, which AddOnce then trims.
    AddOnce(devices, fields[1].trimmed().isEmpty() ? fields[0].section(u':', 1) : fields[1]);
  }
  return devices;
}

QStringList FromCardFolders(const QString& procAsound) {
  QStringList devices;
  static const QRegularExpression kCard(QStringLiteral("^card\\d+$"));
  static const QRegularExpression kPlayback(QStringLiteral("^pcm\\d+p$"));
  static const QRegularExpression kName(QStringLiteral("^name:\\s*(.*)$"), QRegularExpression::MultilineOption);
  const QDir root(procAsound);
  for (const QString& card : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (!kCard.match(card).hasMatch()) continue;
    const QDir cardDir(root.filePath(card));
    for (const QString& pcm : cardDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      if (!kPlayback.match(pcm).hasMatch()) continue;
      const auto name = kName.match(ReadSmall(cardDir.filePath(pcm) + QStringLiteral("/info")));
      // Without a name line the folders name the device, as in "card0 pcm3p".
      AddOnce(devices, name.hasMatch() ? name.captured(1) : card + u' ' + pcm);
    }
  }
  return devices;
}

QStringList FromDeviceNodes(const QString& devSnd) {
  QStringList devices;
  static const QRegularExpression kNode(QStringLiteral("^pcmC(\\d+)D(\\d+)p$"));
  // Device nodes are neither plain files nor folders; Qt lists them only with the System flag, so
  // dropping it would leave this source empty.
  for (const QString& node : QDir(devSnd).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
    const auto m = kNode.match(node);
    if (m.hasMatch()) AddOnce(devices, QStringLiteral("ALSA card %1 device %2").arg(m.captured(1), m.captured(2)));
  }
  return devices;
}

} // namespace

QStringList AlsaPlaybackDevices(const QString& procAsound, const QString& devSnd) {
  QStringList devices = FromPcmSummary(procAsound);
  if (devices.isEmpty()) devices = FromCardFolders(procAsound);
  if (devices.isEmpty()) devices = FromDeviceNodes(devSnd);
  return devices;
}

} // namespace solvane
