// Progress reports: a burst of updates reaches the bar as one redraw now and
// the latest values at the end of the interval; the task bar mirror sends the
// LauncherEntry signal on a session bus.
#include "RecordingEvents.h"
#include "support/WaitFor.h"

#include "ui/qt/ProgressThrottle.h"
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
#include <vector>

namespace solvane {
namespace {

using namespace std::chrono_literals;
using ui::ProgressThrottle;

TEST(ProgressThrottleTest, BurstIsAppliedOnceAtOnceAndOnceWithTheLatestValues) {
  std::vector<ProgressThrottle::State> applied;
  ProgressThrottle throttle([&](const ProgressThrottle::State& s) { applied.push_back(s); }, 20ms);

  throttle.SetMaximum(1000);
  ASSERT_EQ(applied.size(), 1u) << "a change after a quiet spell shows at once";
  EXPECT_EQ(applied.back().maximum, 1000);

  // No event loop runs during the burst, as when a handler is busy.
  for (int i = 1; i <= 500; ++i) {
    throttle.SetPosition(i);
    throttle.SetCaption(QStringLiteral("Downloading: %1 of 500").arg(i));
  }
  EXPECT_EQ(applied.size(), 1u);
  EXPECT_EQ(throttle.Latest().position, 500);
  EXPECT_TRUE(throttle.HasPending());

  ASSERT_TRUE(test::waitFor([&] { return applied.size() == 2; }, 5s));
  EXPECT_EQ(applied.back().position, 500);
  EXPECT_EQ(applied.back().caption, QStringLiteral("Downloading: 500 of 500"));
  EXPECT_EQ(applied.back().maximum, 1000);
  EXPECT_FALSE(throttle.HasPending());

  // With nothing new, the next interval ends without a redraw.
  ASSERT_TRUE(test::waitFor([&] { return !throttle.Throttling(); }, 5s));
  EXPECT_EQ(applied.size(), 2u);

  throttle.SetPosition(7);
  EXPECT_EQ(applied.size(), 3u);
  throttle.SetPosition(8);
  throttle.Flush();
  EXPECT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied.back().position, 8);
  throttle.Flush();
  EXPECT_EQ(applied.size(), 4u) << "nothing pending, nothing applied";
}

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
  ASSERT_TRUE(test::waitFor([&] { return bar->Position() == 3998; }, 5s));
  EXPECT_EQ(bar->Caption(), QStringLiteral("Downloading: 2000 of 2000 - 12.50 KB/s"));
  EXPECT_EQ(bar->Maximum(), 4000);
  EXPECT_DOUBLE_EQ(bar->Fraction(), 3998.0 / 4000.0);
}

// A private session bus for the test, ended with it.
class PrivateBus {
public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
      return;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!process_.waitForStarted(5000))
      return;
    test::waitFor([&] { return process_.canReadLine(); }, 5s);
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~PrivateBus() {
    if (process_.state() != QProcess::NotRunning) {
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
  void Update(const QDBusMessage& message) { updates << message.arguments(); }
};

TEST(TaskbarProgressTest, SendsLauncherEntryUpdatesWithTheShareDone) {
  PrivateBus bus;
  if (bus.Address().isEmpty())
    GTEST_SKIP() << "dbus-daemon is not installed";
  QDBusConnection sender = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("solvane-test-sender"));
  QDBusConnection receiver = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("solvane-test-receiver"));
  ASSERT_TRUE(sender.isConnected());
  ASSERT_TRUE(receiver.isConnected());
  LauncherListener listener;
  ASSERT_TRUE(receiver.connect(QString(), QString(), QString::fromLatin1(ui::TaskbarProgress::kInterface),
                               QStringLiteral("Update"), &listener, SLOT(Update(QDBusMessage))));
  {
    ui::TaskbarProgress taskbar(sender, QStringLiteral("solvane-setup.desktop"));
    ASSERT_TRUE(taskbar.Available());
    taskbar.SetProgress(0, 0);  // no maximum yet: nothing to show
    taskbar.SetProgress(250, 1000);
    taskbar.SetProgress(5000, 1000);
    taskbar.Hide();
    ASSERT_TRUE(test::waitFor([&] { return listener.updates.size() >= 3; }, 10s));
  }
  ASSERT_EQ(listener.updates.size(), 3);
  const auto properties = [&](int i) { return qdbus_cast<QVariantMap>(listener.updates[i].at(1)); };
  EXPECT_EQ(listener.updates[0].at(0).toString(), QStringLiteral("application://solvane-setup.desktop"));
  EXPECT_DOUBLE_EQ(properties(0).value(QStringLiteral("progress")).toDouble(), 0.25);
  EXPECT_TRUE(properties(0).value(QStringLiteral("progress-visible")).toBool());
  EXPECT_DOUBLE_EQ(properties(1).value(QStringLiteral("progress")).toDouble(), 1.0) << "clamped to the whole";
  EXPECT_FALSE(properties(2).value(QStringLiteral("progress-visible")).toBool());
  QDBusConnection::disconnectFromBus(QStringLiteral("solvane-test-sender"));
  QDBusConnection::disconnectFromBus(QStringLiteral("solvane-test-receiver"));
}

} // namespace
} // namespace solvane

#include "ProgressTest.moc"
