// The loading page while the server is slow: the catalogue is fetched away
// from the window's thread, so the animation runs on and the window answers;
// a window closed meanwhile starts no installation.
#include "support/PrivateHome.h"
#include "support/Sandbox.h"

#include "app/Settings.h"
#include "net/TestHttpServer.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtView.h"

#include <QLabel>
#include <QMovie>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace solvane {
namespace {

// One module, not selected, whose icon the server holds back until the test
// lets it go: the catalogue load is pending for as long as the test wants.
TEST(WindowLoadingTest, TheAnimationRunsAndTheWindowAnswersWhileTheServerHoldsTheCatalogue) {
  test::Sandbox sandbox;
  test::ScopedHome home;
  test::TestHttpServer server;
  server.serve("/maintenance.xml", {.bytes = "<m><status>open</status></m>"});
  server.serve("/release/install//installversion.xml", {.bytes = "1.0.0.0"});
  server.serve("/release/install/idxmodules.xml",
               {.bytes = "<MODULES><MODULE><NAME>tools</NAME><GROUP>TOOLS</GROUP><LANGUAGES>EN,PT,ES</LANGUAGES>"
                         "<SELECTED>FALSE</SELECTED><INSTALLATION>TRUE</INSTALLATION><WIN32_EN_SIZE>1</WIN32_EN_SIZE>"
                         "<WIN32_PT_SIZE>1</WIN32_PT_SIZE><WIN32_ES_SIZE>1</WIN32_ES_SIZE>"
                         "<CAPTIONS><EN>Tools</EN><PT>Tools</PT><ES>Tools</ES></CAPTIONS>"
                         "<INFO><EN>x</EN><PT>x</PT><ES>x</ES></INFO></MODULE></MODULES>"});
  server.serve("/release/install/tools.png", {.bytes = "png", .stallAfter = 0, .stallTimes = 1});
  Settings settings;
  settings.DownloadServer = server.url(QString());
  settings.Drive = sandbox.file(QStringLiteral("drive/"));
  QDir().mkpath(settings.Drive);

  struct Seen {
    bool whileHeld = false;  // the checks below ran while the server held the icon
    Page page = Page::TabRegister;
    QString status;
    bool movieRunning = false;
    int framesWhileHeld = 0;
  } seen;
  int polls = 0;

  RunInstallerWindow(settings, QCoreApplication::applicationFilePath(), [&](QtView& view) {
    const ui::WindowParts& parts = view.Parts();
    ASSERT_GT(parts.LoadingMovie->frameCount(), 1) << "the loading picture is not animated";
    QObject::connect(parts.LoadingMovie, &QMovie::frameChanged, &view, [&] {
      if (server.stalled() > 0) ++seen.framesWhileHeld;
    });
    // Runs on the window's thread: were the fetch made there, this timer
    // could not fire before the server gave up holding the icon.
    auto* poll = new QTimer(&view);
    QObject::connect(poll, &QTimer::timeout, &view, [&, poll] {
      ++polls;
      if (server.stalled() > 0 && !seen.whileHeld) {
        seen.whileHeld = true;
        seen.page = view.ActivePage();
        seen.status = parts.LBStatus->text();
        seen.movieRunning = parts.LoadingMovie->state() == QMovie::Running;
      }
      const bool enoughFrames = seen.framesWhileHeld >= 2;
      if ((seen.whileHeld && enoughFrames) || polls > 1500) {  // at most about 30 s
        poll->stop();
        view.close();  // the user closes the window while the fetch is pending
        server.releaseStalls();
      }
    });
    poll->start(20);
    QTimer::singleShot(0, &view, [&view] {
      QTest::mouseClick(view.Parts().BtnRegister, Qt::LeftButton, {}, QPoint(10, 10));
    });
  });

  EXPECT_TRUE(seen.whileHeld) << "the window's thread handled no event while the catalogue was fetched";
  EXPECT_EQ(seen.page, Page::TabLoading);
  EXPECT_EQ(seen.status, QStringLiteral("Getting module list..."));
  EXPECT_TRUE(seen.movieRunning);
  EXPECT_GE(seen.framesWhileHeld, 2) << "the animation stood still";
  // Closed on the loading page: the installation never started.
  for (const auto& request : server.requests())
    EXPECT_EQ(request.path.find(".7z"), std::string::npos) << request.path;
}

} // namespace
} // namespace solvane
