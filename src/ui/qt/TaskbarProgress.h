#pragma once

#include <QDBusConnection>
#include <QString>

namespace solvane::ui {

// Mirrors the progress bar on the desktop's launcher or task bar through the
// LauncherEntry D-Bus signal, which docks and task managers (Plasma, Dash to
// Dock, Unity) listen for. Without a session bus there is no mirror and
// nothing is sent.
class TaskbarProgress {
public:
  static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
  static constexpr const char* kObjectPath = "/org/solvane/setup/launcher";

  // `desktopId` names the launcher entry ("solvane-setup.desktop").
  explicit TaskbarProgress(QDBusConnection bus = QDBusConnection::sessionBus(),
                           const QString& desktopId = QStringLiteral("solvane-setup.desktop"));

  bool Available() const { return bus_.isConnected(); }
  QString ApplicationUri() const { return uri_; }

  // Shows position out of maximum (a maximum of 0 or less shows nothing).
  void SetProgress(qint64 position, qint64 maximum);
  void Hide();

private:
  void Send(double progress, bool visible);

  QDBusConnection bus_;
  QString uri_;
  bool shown_ = false;
};

} // namespace solvane::ui
