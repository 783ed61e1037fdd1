/*
 * Drives the installer's main form through its handlers, as a user would, and checks the pages,
 * texts, log, registry, state file and exit codes that result. The fixture surrounds the form with
 * a local HTTP server, a view that records what it is told, a counting firewall and a sandbox
 * folder. A test first prepares the server, registry, settings and files, then calls create(),
 * which runs start-up; FormActivate and the button handlers follow in the order the window would
 * call them. Server, view and settings outlive each form within a test, so tests that build
 * several forms must reset whatever an earlier one left behind.
 */
#include "app/TFormMain.h"

#include "app/ExitCode.h"
#include "app/RecordingView.h"
#include "extract/TExtractAll.h"
#include "integration/Firewall.h"
#include "net/TDown.h"
#include "net/TestHttpServer.h"
#include "platform/FileLock.h"
#include "platform/Registry.h"
#include "platform/SaveTextFile.h"
#include "platform/SpecialFolders.h"
#include "state/InstallState.h"
#include "support/PrivateHome.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

namespace solvane {
namespace {

// Takes the firewall rules a run asks for and only counts them, so that no test changes the
// firewall of the machine it runs on.
struct RecordingFirewall : FirewallBackend {
  void AddOpenPort(const FirewallPortEntry&) override { ++ports; }
  void AddAuthorizedApplication(const FirewallApplicationEntry&) override { ++applications; }
  int ports = 0;
  int applications = 0;
};

class TFormMainTest : public ::testing::Test {
protected:
  // Prepares a start that succeeds: an installer folder without a catalogue, a reachable server
  // and an existing drive folder. Tests then spoil one of these conditions before they call
  // create().
  TFormMainTest() {
    // The installer's folder holds a link to this test program, so its
    // version note is the installer's version.
    installerFolder = sandbox.file(QStringLiteral("media/"));
    QDir().mkpath(installerFolder);
    exeFile = installerFolder + QStringLiteral("solvane-setup");
    EXPECT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), exeFile));
    settings.DownloadServer = server.url(QString());
    settings.Drive = sandbox.file(QStringLiteral("drive/"));
    QDir().mkpath(settings.Drive);
    // This answer lets start-up reach the setup page. A test that needs another answer serves the
    // same path again.
    server.serve("/maintenance.xml", {.bytes = "<maintenance><status>open</status></maintenance>"});
  }
  // A target folder remembered in the registry, holding an earlier run's log.
  QString useTarget() {
    // Start-up takes its target folder from this registry value, so useTarget() has to run before
    // create() to have an effect.
    const QString target = sandbox.file(QStringLiteral("drive/solvane/"));
    WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("\\SOFTWARE\\Solvane"), QStringLiteral("Path"),
                        target);
    sandbox.write(QStringLiteral("drive/solvane/database/logs/installlog.html"), "<HTML><BODY>\r\n");
    return target;
  }
  QByteArray logText() const {
    return test::Sandbox::read(sandbox.file(QStringLiteral("drive/solvane/database/logs/installlog.html")));
  }

  // Replaces the current form. The new object is constructed while the old one still exists, then
  // the assignment destroys the old one, and only after that does FormCreate run; a folder lock
  // held by the old form is therefore gone before start-up looks at the target. A reference
  // returned by an earlier call dangles from then on.
  TFormMain& create(QStringList positional = {}) {
    settings.Positional = std::move(positional);
    form = std::make_unique<TFormMain>(view, settings, exeFile, firewall);
    form->FormCreate();
    return *form;
  }

  test::Sandbox sandbox;
  // The registry store and the desktop entry of a finished run, per test.
  test::ScopedHome home;
  test::TestHttpServer server;
  test::RecordingView view;
  RecordingFirewall firewall;
  Settings settings;
  QString installerFolder;
  QString exeFile;
  // Declared last so that it is destroyed first: the form is built from the view, settings and
  // firewall above and must not outlive them.
  std::unique_ptr<TFormMain> form;
};

// The three blocks share one sandbox, and the order matters: the catalogue written in the last
// block stays beside the installer and would turn each later form in this test offline.
TEST_F(TFormMainTest, StartUpChoosesModeChannelAndBaseAddress) {
  const QString version = QStringLiteral(SOLVANE_TEST_VERSION);
  {
    SCOPED_TRACE("no argument: the release channel");
    TFormMain& f = create();
    EXPECT_TRUE(f.State().OnLine());
    EXPECT_EQ(f.State().Channel(), QStringLiteral("release"));
    // The address ends in a slash, which is why the version check in later tests asks for a path
    // with two slashes in a row.
    EXPECT_EQ(f.State().BaseURL(), settings.DownloadServer + QStringLiteral("/release/install/"));
    EXPECT_EQ(view.texts[Control::LbVersion], version);
    EXPECT_EQ(view.ActivePage(), Page::TabRegister);
    EXPECT_NE(f.SmallFilesWorker(), nullptr);
    EXPECT_NE(f.LargeFilesWorker(), nullptr);
    EXPECT_EQ(f.ExtractAllWorker(), nullptr);
    EXPECT_EQ(f.State().Path(), installerFolder);
  }
  {
    SCOPED_TRACE("a channel argument; further ones are ignored");
    TFormMain& f = create({QStringLiteral("beta"), QStringLiteral("other")});
    EXPECT_EQ(f.State().Channel(), QStringLiteral("beta"));
    EXPECT_EQ(f.State().BaseURL(), settings.DownloadServer + QStringLiteral("/beta/install/"));
    EXPECT_EQ(view.texts[Control::LbVersion], version + QStringLiteral(" - beta"));
  }
  {
    SCOPED_TRACE("a catalogue beside the installer: offline, whatever the arguments");
    // The presence of this file decides for offline mode. The base address then becomes the
    // installer's own folder, the channel stays empty despite the argument, and one extracting
    // worker takes the place of the two download workers.
    sandbox.write(QStringLiteral("media/idxmodules.xml"), "<modules/>");
    TFormMain& f = create({QStringLiteral("beta")});
    EXPECT_FALSE(f.State().OnLine());
    EXPECT_EQ(f.State().BaseURL(), installerFolder);
    EXPECT_TRUE(f.State().Channel().isEmpty());
    EXPECT_EQ(f.SmallFilesWorker(), nullptr);
    EXPECT_EQ(f.LargeFilesWorker(), nullptr);
    ASSERT_NE(f.ExtractAllWorker(), nullptr);
    EXPECT_EQ(f.ExtractAllWorker()->Path, installerFolder);
  }
}

TEST_F(TFormMainTest, TargetFolderComesFromTheRegistryOrProgramFiles) {
  // The private home has no stored path yet, so this first form falls back to the program folder.
  EXPECT_EQ(create().TargetDir(), GetSpecialFolder(SpecialFolder::ProgramFiles) + QStringLiteral("solvane/"));
  WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("\\SOFTWARE\\Solvane"), QStringLiteral("Path"),
                      QStringLiteral("/srv/apps/solvane"));
  // The stored value has no slash at its end, and the form adds one. Other code appends names such
  // as install.xml directly to the target folder and relies on it.
  EXPECT_EQ(create().TargetDir(), QStringLiteral("/srv/apps/solvane/"));
}

// The maintenance page appears for the exact lower-case word "blocked" or for a failed request.
// "Blocked" with a capital, or an answer without a status element, counts as open. A status of 0
// in the table means an ordinary answer carrying the body.
TEST_F(TFormMainTest, MaintenanceStatusDecidesTheStartPage) {
  struct Case {
    const char* body;
    int status;
    Page expected;
  } cases[] = {
      {"<m><status>open</status><reason>x</reason></m>", 0, Page::TabRegister},
      {"<m><reason>no status at all</reason></m>", 0, Page::TabRegister},
      {"<m><status>Blocked</status></m>", 0, Page::TabRegister},
      {"<m><status>blocked</status></m>", 0, Page::TabMaintenance},
      {"", 500, Page::TabMaintenance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.serve("/maintenance.xml", {.bytes = c.body, .status = c.status});
    // The view is shared by the cases, and the last two expect the same page. Without this reset
    // the fifth could pass on the page that the fourth left behind.
    view.ShowPage(Page::TabRegister);
    create();
    EXPECT_EQ(view.ActivePage(), c.expected);
  }
}

TEST_F(TFormMainTest, UnreachableServerShowsTheMaintenancePageAndSkipsTheStateFile) {
  // Nothing is expected to listen on port 1 of the local machine, so the connection is refused
  // quickly and no real network is needed.
  settings.DownloadServer = QStringLiteral("http://127.0.0.1:1");
  WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("\\SOFTWARE\\Solvane"), QStringLiteral("Path"),
                      sandbox.file(QStringLiteral("target")));
  // A state file that could not even be read: it must not be looked at.
  sandbox.write(QStringLiteral("target/install.xml"), "not a state file");
  TFormMain& f = create();
  EXPECT_EQ(view.ActivePage(), Page::TabMaintenance);
  EXPECT_FALSE(f.State().lContinueInstalling());
}

TEST_F(TFormMainTest, UnusableMediaPlayerEndsStartUpOnTheErrorLabel) {
  // A text here makes the view report the media player as unusable. Start-up must stop on that
  // before it creates workers, settles the target folder or sends a request, which the last three
  // checks confirm.
  view.playerError = QStringLiteral("no asfdemux");
  TFormMain& f = create();
  EXPECT_EQ(view.ActivePage(), Page::TabProgress);
  EXPECT_TRUE(view.visibility[Control::HTMWMP]);
  // The expected text ends with the message of the exception and then its type name, so renaming
  // or moving that class changes what the user sees and breaks this comparison.
  EXPECT_EQ(view.texts[Control::HTMWMP],
            QStringLiteral("<FONT color=\"#FF0000\"><P align=\"center\">You Windows Media Player is in error or version "
                           "is not compatible!!!<BR> Please update you Windows first!<BR><BR>no asfdemux<BR>"
                           "solvane::AppError</p></font><BR>"));
  EXPECT_EQ(f.SmallFilesWorker(), nullptr);
  EXPECT_TRUE(f.TargetDir().isEmpty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TFormMainTest, LanguageFollowsTheSavedChoiceAndTheLanguageBox) {
  TFormMain& f = create();
  // The saved choice is read on activation, not when it is set, hence the FormActivate call after
  // each change. The language box counts from zero: 0 is English, 1 Portuguese and 2 Spanish.
  f.State().SetUserLng(QStringLiteral("PT"));
  f.FormActivate();
  EXPECT_EQ(view.languageItem, 1);
  EXPECT_EQ(f.Language(), QStringLiteral("PT"));
  EXPECT_EQ(view.texts[Control::BtnRegister], QStringLiteral("Instalar"));
  EXPECT_EQ(view.texts[Control::LbDrive], QStringLiteral("Instalar no drive"));

  f.State().SetUserLng(QStringLiteral("ES"));  // a saved Spanish choice starts in English
  f.FormActivate();
  EXPECT_EQ(view.languageItem, 0);
  EXPECT_EQ(f.Language(), QStringLiteral("EN"));

  f.CBLanguageChange(2);
  EXPECT_EQ(f.Language(), QStringLiteral("ES"));
  EXPECT_EQ(view.texts[Control::BtnRegister], QStringLiteral("Instalar"));
  // The install button reads the same in Portuguese and Spanish, so this label is the one that
  // tells the two apart.
  EXPECT_EQ(view.texts[Control::LbVirtual], QStringLiteral("Asistente Virtual Liora"));
  EXPECT_EQ(view.captions.last(), QStringLiteral("Comienzo..."));

  f.CBLanguageChange(0);
  // Going back to English must rewrite every label in this table, including those of the
  // maintenance page, which is not the page on show.
  const QMap<Control, QString> english = {
      {Control::LbVirtual, QStringLiteral("Virtual Assistant Liora")},
      {Control::LbLanguage, QStringLiteral("Language")},
      {Control::LbDrive, QStringLiteral("Install in drive")},
      {Control::BtnCancel, QStringLiteral("Cancel")},
      {Control::BtnRegister, QStringLiteral("Install")},
      {Control::HTMLMaintenance, QStringLiteral("Server is down for maintenance. Please try again later.")},
      {Control::BtnCloseMaintenance, QStringLiteral("Close")},
  };
  for (auto it = english.begin(); it != english.end(); ++it) EXPECT_EQ(view.texts[it.key()], it.value());
  EXPECT_EQ(view.captions.last(), QStringLiteral("Starting..."));
}

TEST_F(TFormMainTest, DownloadCaptionCountsTheFileInTransferAndTheRate) {
  TFormMain& f = create();
  f.CBLanguageChange(0);
  // The caption shows the files completed plus one, out of those completed plus those waiting.
  // With 120 waiting and none completed that gives "1 of 120".
  for (int i = 0; i < 120; ++i) f.LargeFilesWorker()->ToDownload << TFile{QStringLiteral("f%1").arg(i), {}, 10};
  f.SetDownProgress();
  EXPECT_EQ(view.captions.last(), QStringLiteral("Downloading: 1 of 120 - 0.00 KB/s"));

  // Moves one file from waiting to completed, as a finished transfer does: 1 + 1 gives file 2, and
  // 1 + 119 keeps the total at 120.
  f.LargeFilesWorker()->Completed << TFile{QStringLiteral("done"), {}, 10};
  f.LargeFilesWorker()->ToDownload.removeFirst();
  // A deliberately large figure: if the caption took its rate from the worker, it could not begin
  // with a zero and the prefix check below would fail.
  f.SmallFilesWorker()->TaxaTransferencia = 1234.5;
  f.LargeFilesWorker()->inProgress = 7;
  f.Context().SetTotalProgress(10);
  f.SetDownProgress();
  // The rate is the bar's advance over the last seconds (see TransferRate),
  // not a worker's momentary figure: 17 bytes within a second read as at
  // most 0.02 KB/s.
  const QString caption = view.captions.last();
  EXPECT_TRUE(caption.startsWith(QStringLiteral("Downloading: 2 of 120 - 0") + QLocale::system().decimalPoint() +
                                 QStringLiteral("0")))
      << caption.toStdString();
  EXPECT_TRUE(caption.endsWith(QStringLiteral(" KB/s"))) << caption.toStdString();
  // The bar stands at the 10 bytes already finished plus the 7 of the file in transfer.
  EXPECT_EQ(view.positions.last(), 17);
}

TEST_F(TFormMainTest, TheCaptionShowsAWaitToReconnectInPlaceOfTheRate) {
  TFormMain& f = create();
  f.CBLanguageChange(1);
  for (int i = 0; i < 5; ++i) f.LargeFilesWorker()->ToDownload << TFile{QStringLiteral("f%1").arg(i), {}, 10};
  // A value of zero or more would be a wait in progress, shown as the number at the end of the
  // caption; the -1 set further down ends the wait and brings the rate back.
  f.LargeFilesWorker()->ReconnectWait = 12;
  f.SetDownProgress();
  EXPECT_EQ(view.captions.last(), QStringLiteral("Baixando: 1 de 5 - Esperando para reconectar - 12"));
  f.LargeFilesWorker()->ReconnectWait = -1;
  f.SetDownProgress();
  EXPECT_TRUE(view.captions.last().endsWith(QStringLiteral(" KB/s"))) << view.captions.last().toStdString();
}

TEST_F(TFormMainTest, NewerInstallerShowsTheVersionPageAndReleasesTheWorkers) {
  server.serve("/release/install//installversion.xml", {.bytes = "  99.0.0.0\r\n"});
  settings.InstallerUrl = QStringLiteral("http://example.invalid/new-setup");
  TFormMain& f = create();
  f.FormActivate();
  f.BtnRegisterClick();
  EXPECT_EQ(view.ActivePage(), Page::TabVersion);
  EXPECT_EQ(view.texts[Control::HTMLVersion], f.Phrase(QStringLiteral("INSTALL_OLDVERSION")));
  EXPECT_EQ(view.texts[Control::LbLink], settings.InstallerUrl);
  // An outdated installer has nothing left to download, so both workers are given up as soon as
  // the version page shows, not when the window closes.
  EXPECT_EQ(f.SmallFilesWorker(), nullptr);
  EXPECT_EQ(f.LargeFilesWorker(), nullptr);

  f.LbLinkClick();
  EXPECT_EQ(view.openedUrls, QStringList{settings.InstallerUrl});
  EXPECT_EQ(view.closeCalls, 1);
}

TEST_F(TFormMainTest, FailedVersionCheckNamesTheAddressAndReturnsToTheSetupPage) {
  // Any word is accepted as a channel and becomes part of the address. The server has nothing
  // under this one and answers 404, so the mistake first shows at the version check.
  TFormMain& f = create({QStringLiteral("mistyped")});
  f.FormActivate();
  f.BtnRegisterClick();
  EXPECT_EQ(view.ActivePage(), Page::TabRegister);
  const QString address = settings.DownloadServer + QStringLiteral("/mistyped/install//installversion.xml");
  ASSERT_EQ(view.messages.size(), 1);
  EXPECT_TRUE(view.messages[0].startsWith(QStringLiteral("Could not check the installer version at ") + address))
      << view.messages[0].toStdString();
  EXPECT_TRUE(view.messages[0].contains(QStringLiteral("404"))) << view.messages[0].toStdString();
  // Nothing was written yet, and the line waits for the log.
  EXPECT_FALSE(QDir(settings.Drive + QStringLiteral("solvane")).exists());
  // No target folder exists yet to hold a log file, so the line is kept in the context until a log
  // is started.
  EXPECT_TRUE(f.Context().Logs.contains(QStringLiteral("Cannot check the installer version at ") + address));
  // The page alone would not tell this from an ordinary stay on the setup page; the exit code has
  // to reflect the failed check.
  EXPECT_EQ(ExitCodeFor(f, view.ActivePage()), kError);
}

TEST_F(TFormMainTest, ATargetThatCannotBeCreatedOrIsHeldStopsOnTheSetupPage) {
  // A version no higher than the installer's own lets the run pass the version check and get as
  // far as the target folder.
  server.serve("/release/install//installversion.xml", {.bytes = "1.0.0.0"});
  // Lives outside the loop because the second case takes the lock inside prepare and it must still
  // be held when the button is clicked.
  FolderLock otherInstaller;
  struct Case {
    const char* name;
    std::function<QString()> prepare;  // returns the drive
    const char* message;               // with %FOLDER% for the target
  } cases[] = {
      {"a file where the drive should be",
       [&] { return sandbox.write(QStringLiteral("plain-file"), "x") + QStringLiteral("/"); },
       "ERROR on create folder %FOLDER%"},
      {"a target another installer holds",
       [&] {
         const QString drive = sandbox.file(QStringLiteral("busy/"));
         QDir().mkpath(drive + QStringLiteral("solvane"));
         EXPECT_TRUE(otherInstaller.TryLock(drive + QStringLiteral("solvane")));
         return drive;
       },
       "The folder %FOLDER% is in use by another installation. Wait until it ends, or choose another drive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Drive = c.prepare();
    view.messages.clear();
    // The view keeps the pages of all forms. Clearing them makes the later check, that the
    // progress page never showed, speak of this case alone.
    view.pages.clear();
    TFormMain& f = create();
    f.FormActivate();
    f.BtnRegisterClick();
    const QString target = settings.Drive + QStringLiteral("solvane/");
    EXPECT_EQ(view.ActivePage(), Page::TabRegister);
    // Comparing the whole list also proves that the user saw exactly one message.
    EXPECT_EQ(view.messages, QStringList{QString::fromUtf8(c.message).replace(QStringLiteral("%FOLDER%"), target)});
    EXPECT_FALSE(view.pages.contains(Page::TabProgress));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("database/logs/installlog.html")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("install.xml")));
    // A refused folder must not be remembered, or the next start would take it as its target.
    EXPECT_NE(ReadRegistryString(RegistryRoot::CurrentUser, QStringLiteral("\\SOFTWARE\\Solvane"),
                                 QStringLiteral("Path")),
              target);
    EXPECT_EQ(ExitCodeFor(f, view.ActivePage()), kError);
  }
}

TEST_F(TFormMainTest, TheTargetStaysLockedWhileTheInstallerRuns) {
  server.serve("/release/install//installversion.xml", {.bytes = "1.0.0.0"});
  TFormMain& f = create();
  f.FormActivate();
  f.BtnRegisterClick();  // no catalogue on the server: back on the setup page
  FolderLock second;
  // The lock is refused even to another object in the same process, which is what lets these tests
  // play two installers at once.
  EXPECT_FALSE(second.TryLock(f.TargetDir()));
  // Destroying the form releases the lock. The reference f is invalid from here on, so the next
  // line builds the path from the settings instead.
  form.reset();
  EXPECT_TRUE(second.TryLock(settings.Drive + QStringLiteral("solvane/")));
}

TEST_F(TFormMainTest, AStateFileOfATargetInUseIsNotResumed) {
  const QString target = useTarget();
  // A state file with default contents is valid and would be resumed. The lock held by the other
  // installer is thus the only reason for the first form to leave it alone.
  ASSERT_TRUE(SaveTextFileUTF8(target + QStringLiteral("install.xml"), FormatInstallStatus(InstallStatus{})));
  FolderLock otherInstaller;
  ASSERT_TRUE(otherInstaller.TryLock(target));
  TFormMain& f = create();
  EXPECT_FALSE(f.State().lContinueInstalling());
  f.FormActivate();
  EXPECT_EQ(view.ActivePage(), Page::TabRegister);
  otherInstaller.Release();
  // Same files, with the lock now free: the run is found again, so the earlier refusal left the
  // state file in place.
  TFormMain& g = create();
  EXPECT_TRUE(g.State().lContinueInstalling());
}

TEST_F(TFormMainTest, APickedLanguageOutlivesTheActivationAfterAMessageBox) {
  TFormMain& f = create();
  f.FormActivate();
  // Spanish is the telling choice here: a saved "ES" starts in English, so if the second
  // activation applied the saved language again, the pick would be lost.
  f.CBLanguageChange(2);
  f.FormActivate();  // a message box closed
  EXPECT_EQ(f.Language(), QStringLiteral("ES"));
  EXPECT_EQ(view.texts[Control::BtnRegister], QStringLiteral("Instalar"));
  f.CBLanguageChange(1);
  f.FormActivate();
  EXPECT_EQ(f.Language(), QStringLiteral("PT"));
}

// The exit code depends on the form's flags and on the page, which is passed in directly, so no
// case has to work its way to that page. A failed product start outranks a finished installation,
// and a cancel on the report page still gives the report code.
TEST_F(TFormMainTest, EveryEndingHasItsExitCode) {
  struct Case {
    const char* name;
    std::function<void(TFormMain&)> act;
    Page page;
    int code;
  } cases[] = {
      {"installed and started", [](TFormMain& f) { f.State().MarkFinished(); }, Page::TabProgress, kInstalled},
      {"installed, the product could not be started",
       [](TFormMain& f) {
         f.ReportStartFailure(QStringLiteral("/t/kernel.exe"));
         f.State().MarkFinished();
       },
       Page::TabProgress, kNotStarted},
      {"cancelled on the setup page", [](TFormMain& f) { f.BtnNoClick(); }, Page::TabRegister, kCancelled},
      {"cancelled on the progress page", [](TFormMain& f) { f.AdvGlassButton2Click(); }, Page::TabProgress,
       kCancelled},
      {"report page", [](TFormMain&) {}, Page::TabReport, kReportOpen},
      {"report page, then its cancel", [](TFormMain& f) { f.BtnCheckCancelClick(); }, Page::TabReport, kReportOpen},
      {"maintenance", [](TFormMain&) {}, Page::TabMaintenance, kMaintenance},
      {"version page", [](TFormMain&) {}, Page::TabVersion, kOutOfDate},
      {"closed on the loading page", [](TFormMain&) {}, Page::TabLoading, kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each case, since the finished, cancelled and start-failure marks of one
    // ending would otherwise decide the next.
    TFormMain& f = create();
    c.act(f);
    EXPECT_EQ(ExitCodeFor(f, c.page), c.code);
  }
  const QString messageStart = QStringLiteral("The installation is complete, but /t/kernel.exe could not be started.");
  // The message comes from the second case. The view outlives the forms and is not cleared in the
  // loop, so it can still be looked up here.
  EXPECT_TRUE(view.messages.contains(messageStart + QStringLiteral(" The installation log says why.")));
}

TEST_F(TFormMainTest, AServerThatGivesNoAnswerIsNamedAndIsNoMaintenance) {
  struct Case {
    const char* name;
    QString server;
    int status;
    bool unreachable;
  } cases[] = {
      {"blocked", {}, 0, false},
      {"an error status", {}, 404, true},
      {"nobody listening", QStringLiteral("http://127.0.0.1:1"), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.DownloadServer = c.server.isEmpty() ? server.url(QString()) : c.server;
    // The body says "blocked" even for the 404 case, which shows that an error status is judged
    // before the body: the user is told of an unusable server, not of maintenance.
    server.serve("/maintenance.xml", {.bytes = "<m><status>blocked</status></m>", .status = c.status});
    TFormMain& f = create();
    f.FormActivate();
    EXPECT_EQ(view.ActivePage(), Page::TabMaintenance);
    EXPECT_EQ(f.ServerUnreachable(), c.unreachable);
    const QString address = settings.DownloadServer + QStringLiteral("/maintenance.xml");
    if (c.unreachable) {
      // An error, in red and without the maintenance picture, naming the address once.
      const QString text = view.texts[Control::HTMLMaintenance];
      EXPECT_TRUE(text.startsWith(QStringLiteral("<FONT color=\"#FF0000\">The download server gave no usable "
                                                 "answer at ") + address))
          << text.toStdString();
      EXPECT_EQ(text.count(address), 1) << text.toStdString();
      EXPECT_EQ(f.ServerError().count(address), 1) << f.ServerError().toStdString();
      // The fallback value true treats a control whose visibility was never set as visible, so
      // this check passes only if the form really hid the picture.
      EXPECT_EQ(view.visibility.value(Control::ImgMaintenance, true), false);
      EXPECT_TRUE(f.Context().Logs.contains(QStringLiteral("Cannot read ") + address));
      // A language change rewrites the maintenance text, so the address has to be put in again
      // each time and cannot come from the phrase table alone.
      f.CBLanguageChange(1);  // the page keeps naming the address in another language
      EXPECT_TRUE(view.texts[Control::HTMLMaintenance].contains(address));
      EXPECT_EQ(ExitCodeFor(f, view.ActivePage()), kError);
    } else {
      EXPECT_EQ(view.texts[Control::HTMLMaintenance],
                QStringLiteral("Server is down for maintenance. Please try again later."));
      EXPECT_EQ(view.visibility.value(Control::ImgMaintenance, true), true);
      EXPECT_EQ(ExitCodeFor(f, view.ActivePage()), kMaintenance);
    }
  }
}

TEST_F(TFormMainTest, CancelAndCloseLogTheirLinesAndStopTheWorkers) {
  TFormMain& f = create();
  f.FormActivate();
  // Points the log at a sandbox folder directly, without going through the setup page; this must
  // precede StartLog, which writes below that folder.
  f.Context().TargetDir = sandbox.file(QStringLiteral("target/"));
  f.InstallationLog().StartLog();
  f.AdvGlassButton2Click();
  EXPECT_TRUE(f.State().Abort());
  EXPECT_TRUE(f.State().Cancelled());
  EXPECT_EQ(view.animationStops, 1);
  EXPECT_EQ(view.closeCalls, 1);
  f.FormClose();
  f.FormClose();  // a second close request changes nothing
  const QByteArray log = test::Sandbox::read(sandbox.file(QStringLiteral("target/database/logs/installlog.html")));
  const qsizetype aborted = log.indexOf("Instalation aborted by user.");
  const qsizetype deleting = log.indexOf("Deleting 7z.dll");
  const qsizetype closing = log.indexOf("Closing instalation.");
  // A missing line gives -1, so the three comparisons that follow prove both that each line is
  // present and that abort, clean-up and closing come in that order.
  EXPECT_GT(aborted, 0);
  EXPECT_GT(deleting, aborted);
  EXPECT_GT(closing, deleting);
  EXPECT_EQ(log.count("Closing instalation."), 1);
}

TEST_F(TFormMainTest, ResumedInstallationStartsOnceAndFinishesOnce) {
  const QString target = useTarget();
  InstallStatus status;
  status.Language = QStringLiteral("PT");
  // The state file in the remembered target is what makes start-up resume. The language stored in
  // it becomes the saved choice, and activation then applies it.
  ASSERT_TRUE(SaveTextFileUTF8(target + QStringLiteral("install.xml"), FormatInstallStatus(status)));

  TFormMain& f = create();
  EXPECT_TRUE(f.State().lContinueInstalling());
  EXPECT_EQ(f.State().UserLng(), QStringLiteral("PT"));
  // Activation starts a resumed run without a click on the install button. The second activation
  // below must not start it again, which the counts of 1 in the log confirm.
  f.FormActivate();
  EXPECT_EQ(f.Language(), QStringLiteral("PT"));
  f.FormActivate();  // activation after a message box, say
  // Both lists are empty: the workers end at once, in either order, and the
  // finishing sequence runs once and closes the window.
  ASSERT_TRUE(test::waitFor([&] { return view.closeCalls > 0; }));
  // Handles events still queued after the window was asked to close, so that a second finishing
  // sequence would show in the counts below.
  QCoreApplication::processEvents();
  const QByteArray log = logText();
  EXPECT_EQ(log.count("Restarted installation"), 1);
  EXPECT_EQ(log.count("File List downloaded with success."), 1);
  EXPECT_EQ(log.count("Installing Voices..."), 1);
  EXPECT_EQ(log.count("Small downloads finished!"), 1);
  EXPECT_EQ(view.closeCalls, 1);
  EXPECT_TRUE(f.State().Finished());
  // The state file goes once the run is complete; if it stayed, the next start would resume a
  // finished installation.
  EXPECT_FALSE(QFile::exists(target + QStringLiteral("install.xml")));
}

TEST_F(TFormMainTest, SetupSequenceFallsBackToTheSetupPage) {
  server.serve("/release/install//installversion.xml", {.bytes = "1.0.0.0"});
  {
    SCOPED_TRACE("no connection to the probe address");
    // The connection probe has its own address, so it can fail here while the download server
    // still answers.
    settings.ProbeUrl = QStringLiteral("http://127.0.0.1:1/");
    TFormMain& f = create();
    f.FormActivate();
    f.BtnRegisterClick();
    EXPECT_EQ(view.ActivePage(), Page::TabRegister);
    EXPECT_EQ(view.messages, QStringList{QStringLiteral("You must be connected on Internet!")});
  }
  {
    SCOPED_TRACE("a catalogue the server does not have");
    // Removes the obstacle of the first block, so this run gets through to the request for the
    // catalogue, which the server does not hold.
    settings.ProbeUrl.clear();
    view.messages.clear();
    TFormMain& f = create();
    f.FormActivate();
    f.BtnRegisterClick();
    EXPECT_EQ(view.ActivePage(), Page::TabRegister);
    // The list of pages runs on from the first block, so only its last two entries belong to this
    // attempt: loading, then back to setup.
    EXPECT_EQ(view.pages.mid(view.pages.size() - 2),
              (QList<Page>{Page::TabLoading, Page::TabRegister}));
    EXPECT_EQ(f.TargetDir(), settings.Drive + QStringLiteral("solvane/"));
    EXPECT_FALSE(f.State().lReinstall());
    // The folder is remembered for the next start.
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, QStringLiteral("\\SOFTWARE\\Solvane"),
                                 QStringLiteral("Path")),
              f.TargetDir());
    const QByteArray log = test::Sandbox::read(f.TargetDir() + QStringLiteral("database/logs/installlog.html"));
    // The version check's entry, made before the log existed, comes first
    // as itself, then the folder messages: no "in use" note on a fresh log.
    EXPECT_TRUE(log.contains(" - Checking lastest version of Installer on Internet...</FONT><BR><FONT "
                             "color=\"Blue\">New directory \"database\" created</FONT><BR><FONT color=\"Blue\">New "
                             "directory \"database/logs\" created</FONT><BR>"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("in use"));
  }
}

// The window closed or the run cancelled while the plan is being built: the
// plan is left unfinished, so no state file is written and no worker starts
// (a later start would otherwise resume a partial plan as a whole one). The
// same once the progress page shows, before the pass's records are written:
// nothing starts after the window closed.
TEST_F(TFormMainTest, ACancelledPlanWritesNoStateFileAndStartsNothing) {
  server.serve("/release/install//installversion.xml", {.bytes = "1.0.0.0"});
  // One selected English module of 10 bytes is enough for a plan with something to download, so a
  // worker that started by mistake would have work to do.
  server.serve("/release/install/idxmodules.xml",
               {.bytes = "<IDXMODULES><MODULE><NAME>m</NAME><GROUP>Tools</GROUP><LANGUAGES>EN</LANGUAGES>"
                         "<INSTALLATION>TRUE</INSTALLATION><SELECTED>TRUE</SELECTED><WIN32_EN_SIZE>10"
                         "</WIN32_EN_SIZE></MODULE></IDXMODULES>"});
  const struct {
    const char* name;
    void (TFormMain::*cancel)();
    bool onProgressPage;  // else while the file lists are fetched
  } cases[] = {{"progress page cancel", &TFormMain::AdvGlassButton2Click, false},
               {"window closed", &TFormMain::FormClose, false},
               {"progress page cancel as the page shows", &TFormMain::AdvGlassButton2Click, true},
               {"window closed as the progress page shows", &TFormMain::FormClose, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFormMain& f = create();
    f.FormActivate();
    bool cancelled = false;
    // The form lets the view process events while it builds the plan. Hooking in there calls the
    // handler in the middle of BtnRegisterClick, just as a real click would arrive.
    view.onProcessEvents = [&] {
      // Picks the moment to cancel: either the first event pass with the progress page on show, or
      // the one in which the status label says that the file lists are being fetched.
      const bool now = c.onProgressPage
                           ? view.ActivePage() == Page::TabProgress
                           : view.texts[Control::LBStatus] == f.Phrase(QStringLiteral("INSTALL_GETFILELIST"));
      if (cancelled || !now) return;
      // Set before the handler runs, so that an event pass inside the handler cannot cancel a
      // second time.
      cancelled = true;
      (f.*c.cancel)();
    };
    f.BtnRegisterClick();
    // The hook refers to locals of this round, which end with it; left in place, it would be
    // called with dead references by the next form.
    view.onProcessEvents = nullptr;
    // If the awaited moment never came, nothing was cancelled and the checks below would say
    // nothing about cancelling.
    ASSERT_TRUE(cancelled) << "the plan never ran";
    EXPECT_FALSE(QFile::exists(f.TargetDir() + QStringLiteral("install.xml")));
    // A released worker is as good as one that never ran, so a null pointer passes. Both states
    // are asked because an empty or short run could already have ended.
    EXPECT_FALSE(f.LargeFilesWorker() && (f.LargeFilesWorker()->isRunning() || f.LargeFilesWorker()->isFinished()));
    EXPECT_FALSE(f.SmallFilesWorker() && (f.SmallFilesWorker()->isRunning() || f.SmallFilesWorker()->isFinished()));
    EXPECT_TRUE(server.requests("GET").size() > 0);
    // Reading the catalogue and file lists is allowed before the cancel; a path with .7z would
    // mean that an archive was fetched. The check above makes sure that requests were recorded at
    // all.
    for (const auto& r : server.requests()) EXPECT_EQ(r.path.find(".7z"), std::string::npos) << r.path;
  }
}

TEST_F(TFormMainTest, EveryCloseButtonClosesTheWindow) {
  struct Case {
    const char* name;
    void (TFormMain::*handler)();
    const char* logLine;
  } cases[] = {
      {"setup page cancel", &TFormMain::BtnNoClick, "Instalation aborted by user."},
      {"progress page cancel", &TFormMain::AdvGlassButton2Click, "Instalation aborted by user."},
      {"report page cancel", &TFormMain::BtnCheckCancelClick, "Instalation canceled in CheckInstalation."},
      {"version and maintenance close", &TFormMain::BtnCloseVersionClick, nullptr},
  };
  // Gives the handlers a target with an existing log, so their lines can be read back from the
  // file.
  useTarget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.closeCalls = 0;
    TFormMain& f = create();
    (f.*c.handler)();
    EXPECT_EQ(view.closeCalls, 1);
    // A null line marks a button that closes the window with no log entry to look for.
    if (c.logLine) {
      EXPECT_TRUE(logText().contains(c.logLine));
    }
  }
  // Cancel on the setup page also releases the download workers.
  EXPECT_NE(create().SmallFilesWorker(), nullptr);
  // The form clicked here is the one made by create() in the line before, whose worker was still
  // there; the click is what releases both.
  form->BtnNoClick();
  EXPECT_EQ(form->SmallFilesWorker(), nullptr);
  EXPECT_EQ(form->LargeFilesWorker(), nullptr);
}

} // namespace
} // namespace solvane
