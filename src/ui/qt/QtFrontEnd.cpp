#include "ui/qt/QtFrontEnd.h"

#include "app/GuardedEvents.h"
#include "app/RunEnding.h"
#include "app/RunRecorder.h"
#include "app/TFormMain.h"
#include "integration/Firewall.h"
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QTimer>

namespace solvane {

int RunWindow(int argc, char** argv, const Settings& settings) {
  QApplication app(argc, argv);
  return RunInstallerWindow(settings, QCoreApplication::applicationFilePath());
}

int RunInstallerWindow(const Settings& settings, const QString& exeFile, const std::function<void(QtView&)>& shown) {
  QtView view;
  RunRecorder record(view);
  std::unique_ptr<FirewallBackend> firewall = DetectFirewallBackend();
  TFormMain form(record, settings, exeFile, *firewall);
  GuardedEvents events(form);
  view.SetEvents(&events);
  if (settings.Remove) {
    // The removal asks its question over the page it then runs on, not over
    // the setup page, whose drive box and "Install" have no part in it.
    view.ShowPage(Page::TabProgress);
    view.show();
    // The question comes once the window is up.
    QTimer::singleShot(0, &view, [&form] { form.Guard([&form] { form.StartRemoval(); }); });
  } else {
    form.Guard([&] { form.FormCreate(); });
    view.show();  // activation runs FormActivate
  }
  if (shown) shown(view);
  QApplication::exec();  // ends when the window, the installer's last one, closes
  const int code = EndRun(form, record);
  view.SetEvents(nullptr);
  return code;
}

} // namespace solvane
