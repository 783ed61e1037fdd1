/*
 * Broadcasts the progress as a D-Bus signal that carries the application URI and a map with the
 * share and a visible flag. SetProgress marks the entry as shown; Hide sends only after that, so a
 * second Hide in a row does nothing.
 */
#include "ui/qt/TaskbarProgress.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace solvane::ui {

TaskbarProgress::TaskbarProgress(QDBusConnection bus, const QString& desktopId)
    : bus_(std::move(bus)), uri_(QStringLiteral("application://") + desktopId) {}

void TaskbarProgress::SetProgress(qint64 position, qint64 maximum) {
  // Nothing is sent, so a share shown earlier stays.
  if (maximum <= 0)
    return;
  const double fraction = std::clamp(static_cast<double>(position) / static_cast<double>(maximum), 0.0, 1.0);
  Send(fraction, true);
  shown_ = true;
}

void TaskbarProgress::Hide() {
  if (!shown_)
    return;
  Send(0.0, false);
  shown_ = false;
}

void TaskbarProgress::Send(double progress, bool visible) {
  if (!Available())
    return;
  QDBusMessage update =
      QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress);
  properties.insert(QStringLiteral("progress-visible"), visible);
  update << uri_ << properties;
  // A signal has no reply, so nothing waits here.
  bus_.send(update);
}

} // namespace solvane::ui
