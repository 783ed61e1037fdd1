// solvane-setup: the installer. With a display and without --headless it
// opens the window; otherwise it runs unattended on the terminal, pressing
// the setup page's start button itself.
#include "app/GuardedEvents.h"
#include "app/Settings.h"
#include "app/TFormMain.h"
#include "checks/UtilVersion.h"
#include "integration/Firewall.h"
#include "ui/console/ConsoleView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QTimer>

#include <clocale>
#include <cstring>
#include <memory>

#ifdef SOLVANE_WITH_GUI
#include "ui/qt/QtFrontEnd.h"
#endif

namespace {

void UseUtf8Locale() {
  const char* current = std::setlocale(LC_ALL, "");
  // setlocale returns null when the environment names a locale the system does not have; that case
  // gets the fallback as well.
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr)) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // The variable is set too, so that child processes and later locale setups that read the
    // environment agree with the call above.
    qputenv("LC_ALL", "C.UTF-8");
  }
}

// A variable that is set but empty still counts as a display.
bool HasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

// Exit codes of an unattended run, by the page it ended on.
int ExitCodeFor(solvane::Page page, bool closed) {
  using solvane::Page;
  if (closed && page == Page::TabProgress) return 0;  // finished and started the product
  switch (page) {
    case Page::TabReport: return 2;
    case Page::TabMaintenance: return 3;
    case Page::TabVersion: return 4;
    // Covers the setup page, and a progress page that was left before the installation finished.
    default: return 1;
  }
}

// Drives the form as a user would: create, activate, choose the language, press start. The event
// loop is entered only if that leaves the progress page showing; the exit code then follows from
// the page the run stopped on.
int RunHeadless(int argc, char** argv, const solvane::Settings& settings) {
  using namespace solvane;
  QCoreApplication app(argc, argv);
  ConsoleView view;
  std::unique_ptr<FirewallBackend> firewall = DetectFirewallBackend();
  TFormMain form(view, settings, QCoreApplication::applicationFilePath(), *firewall);
  GuardedEvents events(form);
  view.SetEvents(&events);

  // Stays false during startup. Otherwise showing the setup page would already schedule the close,
  // before its button is pressed below.
  bool armed = false;
  // The zero timer puts Close off until events are next processed, so the view is not closed in
  // the middle of its own ShowPage.
  view.SetPageHook([&](Page page) {
    // Pages that wait for a click end an unattended run.
    if (armed && (page == Page::TabReport || page == Page::TabVersion || page == Page::TabMaintenance ||
                  page == Page::TabRegister))
      QTimer::singleShot(0, &app, [&] { view.Close(); });
  });

  form.Guard([&] { form.FormCreate(); });
  form.Guard([&] { form.FormActivate(); });
  if (!settings.Language.isEmpty()) {
    const QString code = settings.Language.toUpper();
    // The comparison is made in upper case, so "pt" selects 1 and "es" 2; other codes fall back to
    // 0.
    form.Guard([&] { form.CBLanguageChange(code == u"PT" ? 1 : code == u"ES" ? 2 : 0); });
  }
  armed = true;
  const Page startPage = view.ActivePage();
  // Startup may already have moved on to another page; then there is no start button to press.
  if (startPage == Page::TabRegister && !view.Closed()) form.Guard([&] { form.BtnRegisterClick(); });

  const Page page = view.ActivePage();
  const bool waiting = page == Page::TabProgress && !view.Closed();
  if (!waiting) {
    if (!view.Closed()) view.Close();
    // The view is closed by now in either case, so 0 is returned only for a finished run on the
    // progress page. Here page still holds the value read before Close.
    return ExitCodeFor(page, view.Closed() && page == Page::TabProgress && form.Finished());
  }
  app.exec();
  return ExitCodeFor(view.ActivePage(), form.Finished());
}

} // namespace

int main(int argc, char** argv) {
  // Comes first, so the rest of the program already runs under the UTF-8 locale.
  UseUtf8Locale();
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // Answered before settings are loaded or an application object exists, so it needs no display. A
  // program file without a version gives exit code 1.
  if (arguments.contains(QStringLiteral("--version"))) {
    const QString version = solvane::GetFileVersion(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
    QTextStream(stdout) << "Solvane Setup " << (version.isEmpty() ? QStringLiteral("(no version)") : version)
                        << "\n";
    return version.isEmpty() ? 1 : 0;
  }

  const QString exeFolder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + u'/';
  solvane::Settings settings =
      solvane::Settings::Load(exeFolder, QProcessEnvironment::systemEnvironment(), arguments);
  settings.Apply();

#ifdef SOLVANE_WITH_GUI
  if (!settings.Headless && HasDisplay()) return solvane::RunWindow(argc, argv, settings);
#else
  (void)HasDisplay;
#endif
  return RunHeadless(argc, argv, settings);
}
