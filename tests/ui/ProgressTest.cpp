// Progress reports: a burst of updates reaches the bar as one redraw now and
// the latest values at the end of the interval (the throttle's own tests are
// in tests/util); the task bar mirror sends the LauncherEntry signal on a
// session bus.
#include "RecordingEvents.h"
#include "support/WaitFor.h"

#include "ui/qt/QtView.h"
#include "ui/qt/SmoothProgressBar.h"
#include "ui/qt/TaskbarProgress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>

namespace solvane {
namespace {

using namespace std::chrono_literals;

// The last of the 2000 passes has i = 1999, so the final report is position 3998 with the caption
// "2000 of 2000". The bar must end on exactly these values: 3998 of 4000 is a fraction of 0.9995.
TEST(ProgressViewTest, BarShowsTheLastReportedValuesAfterTheInterval) {
  test::RecordingEvents events;
  QtView view(&events);
  ui::SmoothProgressBar* bar = view.Parts().ProgressBar;
  EXPECT_EQ(bar->Caption(), QStringLiteral("Starting..."));

  view.SetProgressMaximum(4000);
  EXPECT_EQ(view.ProgressMaximum(), 4000) << "the installer reads back what it set, applied or not";
  for (int i = 0; i < 2000; ++i) {
    view.SetProgressPosition(i * 2);
    view.SetProgressCaption(QStringLiteral("Downloading: %1 of 2000 - 12.50 KB/s").arg(i + 1));
  }
  EXPECT_NE(bar->Position(), 3998) << "a burst waits for the interval";
  // The latest values arrive only after the burst, so the test polls for them for up to five
  // seconds. The caption, maximum and fraction are read once the position has come through.
  ASSERT_TRUE(test::waitFor([&] { return bar->Position() == 3998; }, 5s));
  EXPECT_EQ(bar->Caption(), QStringLiteral("Downloading: 2000 of 2000 - 12.50 KB/s"));
  EXPECT_EQ(bar->Maximum(), 4000);
  EXPECT_DOUBLE_EQ(bar->Fraction(), 3998.0 / 4000.0);
}

// A private session bus for the test, ended with it.
class PrivateBus {
public:
  // Each early return leaves address_ empty, and the test takes an empty address as its sign to
  // skip.
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
      return;
    // With --nofork the daemon stays the direct child of process_, so the destructor can end it.
    // With --print-address it writes its address as a line on standard output, which is read
    // below.
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!process_.waitForStarted(5000))
      return;
    // The result needs no check: if no line comes in time, readLine gives nothing and the address
    // stays empty.
    test::waitFor([&] { return process_.canReadLine(); }, 5s);
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~PrivateBus() {
    if (process_.state() != QProcess::NotRunning) {
      // Asks politely first and kills only after five seconds. The wait that follows collects the
      // killed process; when the daemon has already ended it returns at once.
      process_.terminate();
      if (!process_.waitForFinished(5000))
        process_.kill();
      process_.waitForFinished(5000);
    }
  }
  QString Address() const { return address_; }

private:
  QProcess process_;
  QString address_;
};

class LauncherListener : public QObject {
  Q_OBJECT
public:
  QList<QVariantList> updates;
public slots:
  // A slot that takes the QDBusMessage itself receives the whole signal, so both arguments are
  // kept as sent: the application's URI at 0 and the property map at 1.
  void Update(const QDBusMessage& message) { updates << message.arguments(); }
};

TEST(TaskbarProgressTest, SendsLauncherEntryUpdatesWithTheShareDone) {
  PrivateBus bus;
  if (bus.Address().isEmpty())
    GTEST_SKIP() << "dbus-daemon is not installed";
  // Sender and receiver are separate named connections, so each update travels through the daemon
  // as it would between two programs.
  QDBusConnection sender = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("solvane-test-sender"));
  QDBusConnection receiver = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("solvane-test-receiver"));
  ASSERT_TRUE(sender.isConnected());
  ASSERT_TRUE(receiver.isConnected());
  LauncherListener listener;
  // The empty service and path match any sender and any object; only the interface and the signal
  // name select.
  ASSERT_TRUE(receiver.connect(QString(), QString(), QString::fromLatin1(ui::TaskbarProgress::kInterface),
                               QStringLiteral("Update"), &listener, SLOT(Update(QDBusMessage))));
  {
    ui::TaskbarProgress taskbar(sender, QStringLiteral("solvane-setup.desktop"));
    ASSERT_TRUE(taskbar.Available());
    taskbar.SetProgress(0, 0);  // no maximum yet: nothing to show
    // 250 of 1000 gives a share of 0.25. The next call would give 5.0 and must arrive as 1.0.
    taskbar.SetProgress(250, 1000);
    taskbar.SetProgress(5000, 1000);
    taskbar.Hide();
    ASSERT_TRUE(test::waitFor([&] { return listener.updates.size() >= 3; }, 10s));
  }
  // Four calls give three signals, because SetProgress(0, 0) sends none. Index 0 is therefore the
  // 0.25 update, 1 the clamped one and 2 the one from Hide.
  ASSERT_EQ(listener.updates.size(), 3);
  // A map nested in a D-Bus message arrives as a QDBusArgument inside the QVariant, so it has to
  // be unpacked with qdbus_cast.
  const auto properties = [&](int i) { return qdbus_cast<QVariantMap>(listener.updates[i].at(1)); };
  EXPECT_EQ(listener.updates[0].at(0).toString(), QStringLiteral("application://solvane-setup.desktop"));
  EXPECT_DOUBLE_EQ(properties(0).value(QStringLiteral("progress")).toDouble(), 0.25);
  EXPECT_TRUE(properties(0).value(QStringLiteral("progress-visible")).toBool());
  EXPECT_DOUBLE_EQ(properties(1).value(QStringLiteral("progress")).toDouble(), 1.0) << "clamped to the whole";
  EXPECT_FALSE(properties(2).value(QStringLiteral("progress-visible")).toBool());
  // Qt keeps connections by name until they are disconnected, so both names are released here.
  QDBusConnection::disconnectFromBus(QStringLiteral("solvane-test-sender"));
  QDBusConnection::disconnectFromBus(QStringLiteral("solvane-test-receiver"));
}

} // namespace
} // namespace solvane

#include "ProgressTest.moc"
