#include "ui/console/HeadlessFrontEnd.h"

#include "app/GuardedEvents.h"
#include "app/RunEnding.h"
#include "app/RunRecorder.h"
#include "app/RunReport.h"
#include "app/TFormMain.h"
#include "integration/Firewall.h"
#include "ui/console/ConsoleView.h"
#include "util/FileUtil.h"
#include "util/TextUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>

namespace solvane {
namespace {

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted = true; }

// Writes the report page beside the log and returns its path.
QString SaveReport(const QString& targetDir, const QString& html) {
  const QString folder = targetDir + QStringLiteral("database/logs/");
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("report.html");
  try {
    WriteBytesFile(file, html.toUtf8());
    return file;
  } catch (const FileWriteError&) {
    return {};
  }
}

// A server that gave no answer is named on standard error (the run's report
// takes it from the installer); a closed one's notice is printed with the
// reason it gives, which the window does not show.
void TellWhyTheServerStopped(const TFormMain& form, ConsoleView& view) {
  if (form.ServerUnreachable()) {
    view.Error(form.ServerError());
  } else if (view.ActivePage() == Page::TabMaintenance) {
    QString notice = view.MaintenanceText();
    if (!form.MaintenanceReason().isEmpty())
      notice += u' ' + ReplacePatterns(form.Phrase(QStringLiteral("INSTALL_MAINTENANCEREASON")),
                                       {QStringLiteral("%REASON%")}, {form.MaintenanceReason()}, true);
    view.Notice(QStringLiteral("status"), {{QStringLiteral("text"), notice}}, notice);
  }
}

} // namespace

int RunHeadless(int argc, char** argv, Settings settings) {
  QCoreApplication app(argc, argv);
  // Nobody watches an unattended run: it waits ten minutes at most in all
  // for a server that went away, unless told otherwise.
  if (settings.ReconnectWait < 0) settings.ReconnectWait = 600;
  ConsoleView view(settings.ProgressJson() ? ConsoleView::Output::JsonLines : ConsoleView::Output::Text);
  RunRecorder record(view);
  std::unique_ptr<FirewallBackend> firewall = DetectFirewallBackend();
  TFormMain form(record, settings, QCoreApplication::applicationFilePath(), *firewall);
  GuardedEvents events(form);
  view.SetEvents(&events);
  view.SetPageNamer([&form](Page page) { return RunPageName(form, page); });

  bool armed = false;
  int continues = 0;
  QString reportFile;
  view.SetPageHook([&](Page page) {
    if (!armed) return;
    if (page == Page::TabReport) {
      const QString file = SaveReport(form.TargetDir(), view.LastReport());
      if (!file.isEmpty()) {
        reportFile = file;
        view.Notice(QStringLiteral("report"), {{QStringLiteral("file"), file}},
                    ReplacePatterns(form.Phrase(QStringLiteral("INSTALL_REPORTWRITTEN")), {QStringLiteral("%FILENAME%")},
                                    {file}, true));
      }
      if (continues < settings.ContinueOnReport) {
        ++continues;
        QTimer::singleShot(0, &app, [&] {
          view.Notice(QStringLiteral("continue"),
                      {{QStringLiteral("count"), continues}, {QStringLiteral("of"), settings.ContinueOnReport}},
                      QStringLiteral("%1 %2 %3")
                          .arg(continues)
                          .arg(form.Phrase(QStringLiteral("INSTALL_OF")))
                          .arg(settings.ContinueOnReport));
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
    if (view.ActivePage() == Page::TabRegister && !form.State().lContinueInstalling() && !view.Closed())
      events.BtnRegisterClick();

    const Page page = view.ActivePage();
    const bool running = (page == Page::TabProgress || page == Page::TabReport) && !view.Closed();
    if (running) app.exec();
  }
  if (!view.Closed()) view.Close();
  TellWhyTheServerStopped(form, view);
  const int exitCode = EndRun(form, record, reportFile);
  const QString ending = EndingText(form, exitCode);
  view.Notice(QStringLiteral("end"), {{QStringLiteral("exit_code"), exitCode}, {QStringLiteral("text"), ending}}, ending);
  return exitCode;
}

} // namespace solvane
