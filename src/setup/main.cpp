// solvane-setup: the installer. With a display and without --headless it
// opens the window; otherwise it runs unattended on the terminal, pressing
// the setup page's start button itself.
#include "app/ExitCode.h"
#include "app/GuardedEvents.h"
#include "app/RunReport.h"
#include "app/Settings.h"
#include "app/TFormMain.h"
#include "app/Usage.h"
#include "integration/Firewall.h"
#include "ui/console/ConsoleView.h"
#include "util/UtilVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstring>
#include <memory>

#ifdef SOLVANE_WITH_GUI
#include "ui/qt/QtFrontEnd.h"
#endif

namespace {

void UseUtf8Locale() {
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr)) {
    std::setlocale(LC_ALL, "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
  }
}

bool HasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted = true; }

// Writes the report page beside the log and returns its path.
QString SaveReport(const QString& targetDir, const QString& html) {
  const QString folder = targetDir + QStringLiteral("database/logs/");
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("report.html");
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.write(html.toUtf8());
  return out.commit() ? file : QString();
}

int RunHeadless(int argc, char** argv, solvane::Settings settings) {
  using namespace solvane;
  QCoreApplication app(argc, argv);
  // Nobody watches an unattended run: it waits ten minutes at most in all
  // for a server that went away, unless told otherwise.
  if (settings.ReconnectWait < 0) settings.ReconnectWait = 600;
  ConsoleView view(settings.ProgressJson() ? ConsoleView::Output::JsonLines : ConsoleView::Output::Text);
  std::unique_ptr<FirewallBackend> firewall = DetectFirewallBackend();
  TFormMain form(view, settings, QCoreApplication::applicationFilePath(), *firewall);
  GuardedEvents events(form);
  view.SetEvents(&events);

  bool armed = false;
  int continues = 0;
  PageClock clock;
  QString reportFile;
  view.SetPageHook([&](Page page) {
    clock.PageShown(page);
    if (!armed) return;
    if (page == Page::TabReport) {
      const QString file = SaveReport(form.TargetDir(), view.LastReport());
      if (!file.isEmpty()) {
        reportFile = file;
        view.Notice(QStringLiteral("report"), {{QStringLiteral("file"), file}}, QStringLiteral("written to ") + file);
      }
      if (continues < settings.ContinueOnReport) {
        ++continues;
        QTimer::singleShot(0, &app, [&] {
          view.Notice(QStringLiteral("continue"),
                      {{QStringLiteral("count"), continues}, {QStringLiteral("of"), settings.ContinueOnReport}},
                      QStringLiteral("%1 of %2").arg(continues).arg(settings.ContinueOnReport));
          events.BtnContinueClick();
        });
        return;
      }
      const QString hint = form.Phrase(QStringLiteral("INSTALL_HEADLESSCONTINUE"));
      view.Notice(QStringLiteral("continue"), {{QStringLiteral("hint"), hint}}, hint);
    }
    // Pages that wait for a click end an unattended run.
    if (page == Page::TabReport || page == Page::TabVersion || page == Page::TabMaintenance ||
        page == Page::TabRegister)
      QTimer::singleShot(0, &app, [&] { view.Close(); });
  });

  // Ctrl-C or a termination request cancels the way the progress page's
  // cancel button does.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  QTimer interruptPoll;
  QObject::connect(&interruptPoll, &QTimer::timeout, &app, [&] {
    if (!interrupted.exchange(false) || view.Closed()) return;
    events.AdvGlassButton2Click();
    // The state file stays, so the next run with the same options resumes.
    QTextStream(stderr) << "[cancelled] " << form.Phrase(QStringLiteral("INSTALL_CANCELLED")) << "\n";
  });
  interruptPoll.start(100);

  if (settings.Remove) {
    // Runs to its end on this thread; no server is asked anything.
    form.Guard([&] { form.StartRemoval(); });
  } else {
    form.Guard([&] { form.FormCreate(); });
    events.FormActivate();
    if (!settings.Language.isEmpty()) {
      const QString code = settings.Language.toUpper();
      events.CBLanguageChange(code == u"PT" ? 1 : code == u"ES" ? 2 : 0);
    }
    armed = true;
    if (view.ActivePage() == Page::TabRegister && !form.lContinueInstalling && !view.Closed())
      events.BtnRegisterClick();

    const Page page = view.ActivePage();
    const bool running = (page == Page::TabProgress || page == Page::TabReport) && !view.Closed();
    if (running) app.exec();
  }
  if (!view.Closed()) view.Close();
  if (form.ServerUnreachable()) QTextStream(stderr) << "[error] " << form.ServerError() << "\n";
  const int exitCode = ExitCodeFor(form, view.ActivePage());
  if (!settings.ReportJson.isEmpty()) {
    RunOutcome outcome;
    outcome.exitCode = exitCode;
    outcome.page = PageName(view.ActivePage());
    outcome.cancelled = form.Cancelled();
    FillFromInstaller(form, outcome);
    outcome.messages = view.Messages();
    outcome.report = reportFile;
    clock.Fill(outcome);
    if (!WriteRunReport(settings.ReportJson, outcome))
      QTextStream(stderr) << "[message] cannot write " << settings.ReportJson << "\n";
  }
  return exitCode;
}

} // namespace

int main(int argc, char** argv) {
  UseUtf8Locale();
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  if (arguments.contains(QStringLiteral("--version"))) {
    const QString version = solvane::GetFileVersion(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
    QTextStream(stdout) << "Solvane Setup " << (version.isEmpty() ? QStringLiteral("(no version)") : version)
                        << "\n";
    return version.isEmpty() ? 1 : 0;
  }

  const QFileInfo exe(QString::fromLocal8Bit(argv[0]));
  if (solvane::AsksForHelp(arguments)) {
    QTextStream(stdout) << solvane::UsageText(exe.fileName());
    return solvane::kInstalled;
  }
  const QString exeFolder = exe.absolutePath() + u'/';
  solvane::Settings settings;
  try {
    settings = solvane::Settings::Load(exeFolder, QProcessEnvironment::systemEnvironment(), arguments,
                                       QDir::currentPath());
  } catch (const solvane::SettingsError& e) {
    // Refused before anything runs: nothing is fetched or written.
    QTextStream(stderr) << exe.fileName() << ": " << e.Message() << "\n"
                        << "Run \"" << exe.fileName() << " --help\" for the options.\n";
    return solvane::kError;
  }
  settings.Apply();

#ifdef SOLVANE_WITH_GUI
  if (!settings.Headless && HasDisplay()) return solvane::RunWindow(argc, argv, settings);
#else
  (void)HasDisplay;
#endif
  return RunHeadless(argc, argv, settings);
}
