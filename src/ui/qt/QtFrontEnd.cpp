#include "ui/qt/QtFrontEnd.h"

#include "app/ExitCode.h"
#include "app/GuardedEvents.h"
#include "app/TFormMain.h"
#include "integration/Firewall.h"
#include "ui/qt/QtView.h"

#include <QApplication>

namespace solvane {

int RunWindow(int argc, char** argv, const Settings& settings) {
  QApplication app(argc, argv);
  QtView view;
  std::unique_ptr<FirewallBackend> firewall = DetectFirewallBackend();
  TFormMain form(view, settings, QCoreApplication::applicationFilePath(), *firewall);
  GuardedEvents events(form);
  view.SetEvents(&events);
  form.Guard([&] { form.FormCreate(); });
  view.show();  // activation runs FormActivate
  app.exec();
  return ExitCodeFor(form, view.ActivePage());
}

} // namespace solvane
