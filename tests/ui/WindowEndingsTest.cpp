// The installer's whole window, driven as a user would, ends its run with
// the same exit codes as an unattended run; a message box on the way keeps
// the language the user picked.
#include "support/PrivateHome.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include "app/ExitCode.h"
#include "app/Settings.h"
#include "net/TestHttpServer.h"
#include "ui/qt/DriveBox.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace solvane {
namespace {

class WindowEndingsTest : public ::testing::Test {
protected:
  WindowEndingsTest() {
    settings.DownloadServer = server.url(QString());
    settings.Drive = sandbox.file(QStringLiteral("drive/"));
    QDir().mkpath(settings.Drive);
    server.serve("/maintenance.xml", {.bytes = "<m><status>open</status></m>"});
  }

  // Runs the window; `drive` acts on it once it is up. A window still open
  // after a minute is closed, so a missing step fails the test instead of
  // hanging it.
  int run(const std::function<void(QtView&)>& drive) {
    return RunInstallerWindow(settings, QCoreApplication::applicationFilePath(), [&](QtView& view) {
      shownPage = view.ActivePage();
      QTimer::singleShot(0, &view, [&view, drive] { drive(view); });
      QTimer::singleShot(60000, &view, [&view] { view.close(); });
    });
  }

  static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10)); }

  test::Sandbox sandbox;
  // The registry store, per test.
  test::ScopedHome home;
  test::TestHttpServer server;
  Settings settings;
  Page shownPage = Page::TabRegister;
};

TEST_F(WindowEndingsTest, ThePagesThatOnlyCloseEndWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int code;
  } cases[] = {
      {"maintenance", [&] { server.serve("/maintenance.xml", {.bytes = "<m><status>blocked</status></m>"}); },
       kMaintenance},
      {"a server that answers an error", [&] { server.serve("/maintenance.xml", {.status = 500}); }, kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    QString pageText;
    bool picture = false;
    const int code = run([&](QtView& view) {
      pageText = view.Parts().HTMLMaintenance->text();
      picture = view.Parts().ImgMaintenance->isVisible();
      click(view.Parts().BtnCloseMaintenance);
    });
    EXPECT_EQ(shownPage, Page::TabMaintenance);
    EXPECT_EQ(code, c.code);
    // A closed server shows the maintenance picture; an error shows as an
    // error, naming the address once.
    EXPECT_EQ(picture, c.code == kMaintenance);
    if (c.code == kError) {
      EXPECT_EQ(pageText.count(settings.DownloadServer + QStringLiteral("/maintenance.xml")), 1)
          << pageText.toStdString();
      EXPECT_TRUE(pageText.startsWith(QStringLiteral("<FONT color=\"#FF0000\">"))) << pageText.toStdString();
    }
  }
}

TEST_F(WindowEndingsTest, AFailedVersionCheckShowsAMessageAndTheSetupPageInThePickedLanguage) {
  // No version file on the server: a mistyped channel, say.
  QString message;
  Page afterBox = Page::TabLoading;
  QString installCaption;
  const int code = run([&](QtView& view) {
    // The user picks "Español (auto)" from "English".
    QTest::keyClick(view.Parts().CBLanguage, Qt::Key_Down);
    QTest::keyClick(view.Parts().CBLanguage, Qt::Key_Down);
    // The box opens inside the click; this answers it once it is there.
    auto* answer = new QTimer(&view);
    QObject::connect(answer, &QTimer::timeout, &view, [&message, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        message = box->text();
        answer->stop();
        box->button(QMessageBox::Ok)->click();
      }
    });
    answer->start(10);
    click(view.Parts().BtnRegister);
    afterBox = view.ActivePage();
    installCaption = view.Parts().BtnRegister->text();
    click(view.Parts().BtnCancel);
  });
  EXPECT_TRUE(message.startsWith(QStringLiteral("No se pudo comprobar la versión del instalador en ") +
                                 settings.DownloadServer + QStringLiteral("/release/install//installversion.xml")))
      << message.toStdString();
  EXPECT_EQ(afterBox, Page::TabRegister);
  EXPECT_EQ(installCaption, QStringLiteral("Instalar"));
  EXPECT_EQ(code, kCancelled);
}

// With --remove the window asks first: "No" leaves everything and ends as
// cancelled, "Yes" removes on the progress page and ends with 0.
TEST_F(WindowEndingsTest, RemovalAsksFirstAndEndsWithItsCode) {
  settings.Remove = true;
  settings.NoTrash = true;
  const QString product = settings.Drive + QStringLiteral("solvane/modules/kernel/kernel.bin");
  struct Case {
    QMessageBox::StandardButton answer;
    int code;
    bool removed;
  } cases[] = {{QMessageBox::No, kCancelled, false}, {QMessageBox::Yes, kInstalled, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed ? "Yes" : "No");
    sandbox.write(QStringLiteral("drive/solvane/modules/kernel/kernel.bin"), "kernel");
    sandbox.write(QStringLiteral("drive/solvane/database/install-record.txt"),
                  "Solvane Setup installation record 1\nfile modules/kernel/kernel.bin\n");
    QStringList asked, told;
    QList<Page> pagesBehindTheQuestion;
    bool setupControlsSeen = false;
    const int code = run([&](QtView& view) {
      auto* answer = new QTimer(&view);
      QObject::connect(answer, &QTimer::timeout, &view, [&, &view = view] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          asked << box->text();
          pagesBehindTheQuestion << view.ActivePage();
          setupControlsSeen = view.Parts().BtnRegister->isVisible() || view.Parts().CBDrive->isVisible();
          (c.answer == QMessageBox::Yes ? yes : box->button(QMessageBox::No))->click();
        } else {
          told << box->text();
          box->button(QMessageBox::Ok)->click();
        }
      });
      answer->start(10);
    });
    EXPECT_EQ(code, c.code);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(pagesBehindTheQuestion, QList<Page>{Page::TabProgress}) << "the question has a page of its own";
    EXPECT_FALSE(setupControlsSeen);
    EXPECT_TRUE(asked[0].contains(settings.Drive + QStringLiteral("solvane/"))) << asked[0].toStdString();
    EXPECT_EQ(told, c.removed ? QStringList{QStringLiteral("Solvane was removed.")} : QStringList{});
    EXPECT_EQ(QFile::exists(product), !c.removed);
  }
}

} // namespace
} // namespace solvane
