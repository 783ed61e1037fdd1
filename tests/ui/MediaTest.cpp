// The progress page's video: the check for the GStreamer parts it needs
// (before any player exists), the version it reports, and the endless loop.
#include "RecordingEvents.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include "app/Settings.h"
#include "app/TFormMain.h"
#include "integration/Firewall.h"
#include "ui/qt/BrainAnimation.h"
#include "ui/qt/MediaCheck.h"
#include "ui/qt/QtView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QProcess>
#include <QSet>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace solvane {
namespace {

using namespace std::chrono_literals;

// The test program starts itself again with this variable set. Only its presence counts, not its
// value: the parent's tests skip when it is set, the child's test when it is not.
constexpr const char* kChildFlag = "SOLVANE_UI_TEST_EMPTY_GSTREAMER";

// Lets the form be built and started without touching the machine's firewall.
struct NoFirewall : FirewallBackend {
  void AddOpenPort(const FirewallPortEntry&) override {}
  void AddAuthorizedApplication(const FirewallApplicationEntry&) override {}
};

// The lookup is passed in as a function, so these cases give the same result whatever GStreamer
// parts the machine has.
TEST(MediaCheckTest, NamesEveryMissingPart) {
  struct Case {
    const char* what;
    QSet<QString> installed;
    QStringList missing;
    QStringList packages;
  };
  // The three decoders are alternatives and are therefore reported as one entry, and only when
  // none of them is found.
  const QString decoder = QStringLiteral("a WMV decoder (avdec_wmv3, avdec_wmv2 or avdec_wmv1)");
  const QString base = QStringLiteral("gstreamer1.0-plugins-base");
  const QString ugly = QStringLiteral("gstreamer1.0-plugins-ugly");
  const QString libav = QStringLiteral("gstreamer1.0-libav");
  // In the "no WMV decoder" case avdec_h264 is present, which shows that another decoder with the
  // same prefix does not count. The "nothing" case fixes the order of both lists.
  const Case cases[] = {
      {"all there", {"playbin", "asfdemux", "avdec_wmv3", "avdec_wmv2", "avdec_wmv1"}, {}, {}},
      {"one WMV decoder is enough", {"playbin", "asfdemux", "avdec_wmv1"}, {}, {}},
      {"no ASF demuxer", {"playbin", "avdec_wmv3"}, {"asfdemux"}, {ugly}},
      {"no WMV decoder", {"playbin", "asfdemux", "avdec_h264"}, {decoder}, {libav}},
      {"no playbin", {"asfdemux", "avdec_wmv2"}, {"playbin"}, {base}},
      {"nothing", {}, {"playbin", "asfdemux", decoder}, {base, ugly, libav}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Captures the current case by reference, so it is valid only within this round of the loop.
    const auto lookup = [&](const char* name) { return c.installed.contains(QString::fromLatin1(name)); };
    EXPECT_EQ(ui::MissingMediaElements(lookup), c.missing);
    EXPECT_EQ(ui::MissingMediaPackages(lookup), c.packages);
    const QString message = ui::MissingMediaMessage(lookup);
    // An empty message stands for "nothing missing", so it must be empty exactly when the list is.
    EXPECT_EQ(message.isEmpty(), c.missing.isEmpty()) << message.toStdString();
    // The message names exactly the packages that bring the missing parts.
    for (const QString& package : {base, ugly, libav})
      EXPECT_EQ(message.contains(package), c.packages.contains(package)) << message.toStdString();
  }
}

TEST(MediaCheckTest, ReportsTheGStreamerVersionWhenThePartsAreInstalled) {
  if (qEnvironmentVariableIsSet(kChildFlag))
    GTEST_SKIP() << "runs in the parent process";
  test::RecordingEvents events;
  QtView view(&events);
  // Declared outside the macro so the value assigned inside it can still be checked afterwards.
  QString version;
  ASSERT_NO_THROW(version = view.MediaPlayerVersion())
      << "install gstreamer1.0-plugins-base, gstreamer1.0-plugins-ugly and gstreamer1.0-libav";
  EXPECT_TRUE(version.startsWith(QStringLiteral("GStreamer 1."))) << version.toStdString();
}

// Runs in a child process whose GStreamer sees no plugins at all.
TEST(MediaCheckChild, MissingPartsFailTheCheckAndNoPlayerIsMade) {
  // Without this skip the test would fail in an ordinary run on a machine that has the plugins,
  // since the check would then pass.
  if (!qEnvironmentVariableIsSet(kChildFlag))
    GTEST_SKIP() << "runs only as the child of MissingPartsAreReportedBeforeAPlayerExists";
  test::RecordingEvents events;
  QtView view(&events);
  try {
    // Expected to throw, so the line after it is reached only when the check wrongly passes. An
    // exception of another type is not caught here and fails the test through GoogleTest.
    view.MediaPlayerVersion();
    ADD_FAILURE() << "the check passed without any GStreamer plugin";
  } catch (const ui::MediaPlayerError& e) {
    const QString message = e.message();
    EXPECT_TRUE(message.contains(QStringLiteral("playbin"))) << e.what();
    EXPECT_TRUE(message.contains(QStringLiteral("asfdemux"))) << e.what();
    EXPECT_TRUE(message.contains(QStringLiteral("WMV decoder"))) << e.what();
    EXPECT_TRUE(message.contains(QStringLiteral("gstreamer1.0-plugins-ugly"))) << e.what();
  }
  // Starting the animation after a failed check must neither throw nor create anything, and
  // stopping it again must be harmless with no player there.
  view.StartAnimation(QStringLiteral(SOLVANE_UI_TEST_DATA "/brain.wmv"));
  EXPECT_EQ(view.Animation().Player(), nullptr);
  EXPECT_EQ(view.Animation().VideoWidget(), nullptr);
  view.StopAnimation();

  // The installer's start-up ends on the error label: the documented text
  // first, then what is missing and the package that brings it.
  test::Sandbox sandbox;
  Settings settings;
  settings.DownloadServer = QStringLiteral("http://127.0.0.1:9");  // never asked: start-up ends first
  // Keeps the form's registry files inside the sandbox, away from the user's own.
  settings.RegistryDir = sandbox.file(QStringLiteral("registry"));
  NoFirewall firewall;
  // Declared after the view, the settings and the firewall it is given, so it is destroyed before
  // them.
  TFormMain form(view, settings, QCoreApplication::applicationFilePath(), firewall);
  // The failed check must not escape from here as an exception; it has to end as text on the
  // progress page.
  form.FormCreate();
  EXPECT_EQ(view.ActivePage(), Page::TabProgress);
  // The start is compared letter for letter up to "GStreamer lacks", which also proves the order:
  // fixed text first, details after it.
  const QString shown = view.Parts().HTMWMP->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("<FONT color=\"#FF0000\"><P align=\"center\">You Windows Media Player "
                                              "is in error or version is not compatible!!!<BR> Please update you "
                                              "Windows first!<BR><BR>GStreamer lacks")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("sudo apt-get install gstreamer1.0-plugins-base gstreamer1.0-plugins-ugly "
                                            "gstreamer1.0-libav")))
      << shown.toStdString();
}

// The plugin search is set up through environment variables, so an empty one is tried in a fresh
// process and this one keeps its plugins.
TEST(MediaCheckTest, MissingPartsAreReportedBeforeAPlayerExists) {
  if (qEnvironmentVariableIsSet(kChildFlag))
    GTEST_SKIP() << "runs in the parent process";
  test::Sandbox sandbox;
  const QString plugins = sandbox.file(QStringLiteral("no-plugins"));
  // An empty folder that exists; both search paths point to it, so neither the system's plugins
  // nor extra ones are found.
  ASSERT_TRUE(QDir().mkpath(plugins));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
  environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), plugins);
  environment.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), plugins);
  // GStreamer caches the plugins it has found in this file. A private one keeps the child from
  // using the user's cached list or overwriting it.
  environment.insert(QStringLiteral("GST_REGISTRY_1_0"), sandbox.file(QStringLiteral("registry.bin")));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess child;
  child.setProcessEnvironment(environment);
  // Puts the test report and any library messages into one text, which is printed when a check
  // below fails.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter must follow any renaming of the child test.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=MediaCheckChild.MissingPartsFailTheCheckAndNoPlayerIsMade")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 is not enough: GoogleTest also returns it when the filter matches no test or the
  // test skips itself. Both would show 0 passed tests here.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

TEST(BrainAnimationTest, PlaysTheVideoInALoopAtItsPlaceAndStops) {
  if (qEnvironmentVariableIsSet(kChildFlag))
    GTEST_SKIP() << "runs in the parent process";
  test::RecordingEvents events;
  QtView view(&events);
  view.StopAnimation();  // nothing plays yet: nothing happens
  EXPECT_EQ(view.Animation().Player(), nullptr) << "no player before the first start";
  // isVisible() is true only when every parent is visible too, so the window and its progress page
  // must be shown before the video widget is checked.
  view.show();
  view.ShowPage(Page::TabProgress);

  const QString video = QStringLiteral(SOLVANE_UI_TEST_DATA "/brain.wmv");
  view.StartAnimation(video);
  QMediaPlayer* player = view.Animation().Player();
  QVideoWidget* widget = view.Animation().VideoWidget();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  // Relative to the progress page: the picture covers x from 70 to 669 and y from 0 to 449.
  EXPECT_EQ(widget->geometry(), QRect(70, 0, 600, 450));
  EXPECT_EQ(widget->parentWidget(), view.Parts().page(Page::TabProgress));
  EXPECT_EQ(player->loops(), QMediaPlayer::Infinite);
  EXPECT_EQ(player->source().toLocalFile(), video);

  QString error;
  QObject::connect(player, &QMediaPlayer::errorOccurred, [&](QMediaPlayer::Error, const QString& text) { error = text; });
  qint64 last = -1;
  bool wrapped = false;
  // A loop shows as a position that falls back. For 0, 400, 900, 0 the last step has last = 900
  // and position = 0, so `wrapped` becomes true and stays true. Requiring last > 0 leaves out the
  // starting value -1.
  QObject::connect(player, &QMediaPlayer::positionChanged, [&](qint64 position) {
    wrapped = wrapped || (last > 0 && position < last);
    last = position;
  });
  // The one-second video starts again from its beginning instead of ending.
  EXPECT_TRUE(test::waitFor([&] { return wrapped || !error.isEmpty(); }, 30s));
  // The wait also ends on a player error, so a broken decoder fails here at once with its message
  // instead of after 30 seconds.
  EXPECT_TRUE(wrapped) << error.toStdString();
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

  view.StopAnimation();
  // Reads the same pointer after the stop, so stopping must keep the player object and not delete
  // it.
  EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);
}

} // namespace
} // namespace solvane
