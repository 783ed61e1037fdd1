// A window run writes --report-json as an unattended one does: whatever page
// it ends on, with the exit code it returns, the page, the messages and the
// target given.
#include "support/PrivateHome.h"
#include "support/Sandbox.h"

#include "app/ExitCode.h"
#include "app/Settings.h"
#include "net/TestHttpServer.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace solvane {
namespace {

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10)); }

// Presses "OK" on every message box while the window runs, keeping the texts.
void AnswerMessageBoxes(QtView& view, QStringList& texts) {
  auto* answer = new QTimer(&view);
  QObject::connect(answer, &QTimer::timeout, &view, [&texts] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer->start(10);
}

TEST(WindowReportJson, EveryEndingOfTheWindowWritesTheOutcome) {
  test::Sandbox sandbox;
  test::ScopedHome home;
  test::TestHttpServer server;
  Settings settings;
  settings.DownloadServer = server.url(QString());
  settings.Drive = sandbox.file(QStringLiteral("drive/"));
  settings.ReportJson = sandbox.file(QStringLiteral("outcome.json"));
  QDir().mkpath(settings.Drive);

  struct Case {
    const char* name;
    QByteArray maintenance;  // empty: the server answers 500
    std::function<void(QtView&)> act;
    int code;
    const char* page;
    const char* message;  // the start of the one message, or empty for none
  } cases[] = {
      {"a closed server", "<m><status>blocked</status></m>",
       [](QtView& view) { Click(view.Parts().BtnCloseMaintenance); }, kMaintenance, "maintenance", ""},
      {"a server that answers an error", {}, [](QtView& view) { Click(view.Parts().BtnCloseMaintenance); }, kError,
       "unreachable", "The download server gave no usable answer at "},
      // No version file on the server: the box, then the setup page, where the user cancels.
      {"a failed version check, then cancel", "<m><status>open</status></m>",
       [](QtView& view) {
         Click(view.Parts().BtnRegister);
         Click(view.Parts().BtnCancel);
       },
       kCancelled, "setup", "Could not check the installer version at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(settings.ReportJson);
    if (c.maintenance.isEmpty())
      server.serve("/maintenance.xml", {.status = 500});
    else
      server.serve("/maintenance.xml", {.bytes = c.maintenance});
    QStringList boxes;
    const int code = RunInstallerWindow(settings, QCoreApplication::applicationFilePath(), [&](QtView& view) {
      AnswerMessageBoxes(view, boxes);
      QTimer::singleShot(0, &view, [&view, &c] { c.act(view); });
      QTimer::singleShot(60000, &view, [&view] { view.close(); });
    });
    EXPECT_EQ(code, c.code);

    const QJsonDocument document = QJsonDocument::fromJson(test::Sandbox::read(settings.ReportJson));
    ASSERT_TRUE(document.isObject()) << "no outcome written";
    const QJsonObject o = document.object();
    EXPECT_EQ(o["exit_code"].toInt(-1), code);
    EXPECT_EQ(o["page"], QLatin1String(c.page));
    EXPECT_EQ(o["cancelled"].toBool(), code == kCancelled);
    EXPECT_EQ(o["kind"], "install");
    EXPECT_EQ(o["target"], settings.Drive + QStringLiteral("solvane/"));
    const QJsonArray messages = o["messages"].toArray();
    if (*c.message == '\0') {
      EXPECT_TRUE(messages.isEmpty()) << QJsonDocument(o).toJson().toStdString();
    } else {
      ASSERT_EQ(messages.size(), 1) << QJsonDocument(o).toJson().toStdString();
      EXPECT_TRUE(messages[0].toString().startsWith(QLatin1String(c.message))) << messages[0].toString().toStdString();
    }
    EXPECT_TRUE(o["seconds"].toObject()["pages"].toObject().contains(QLatin1String(c.page)));
  }
}

} // namespace
} // namespace solvane
