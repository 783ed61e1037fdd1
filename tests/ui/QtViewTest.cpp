// The window as the installer sees it: every user action reaches the right
// handler, every control the installer names shows what it is given, pages
// switch, and the window has its designed frame.
#include "RecordingEvents.h"
#include "support/WaitFor.h"

#include "ui/qt/DriveBox.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/GradientTitle.h"
#include "ui/qt/LinkLabel.h"
#include "ui/qt/QtView.h"
#include "ui/qt/ReportBrowser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::RecordingEvents;

// Presses "OK" on every message box that opens while it lives.
class MessageBoxCloser {
public:
  // ShowMessageBox returns only when its box is closed, so the click has to come from inside the
  // box's own event loop. The timer goes on firing there, every 5 ms, and presses the button.
  MessageBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      // With no modal widget open, or one of another type, the cast gives null and the tick does
      // nothing.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok)->click();
    });
    timer_.start(5);
  }

private:
  QTimer timer_;
};

class QtViewTest : public ::testing::Test {
protected:
  // Declared before the view, which holds a pointer to it: members are destroyed in reverse order,
  // so the recorder outlives the window.
  RecordingEvents events;
  QtView view{&events};
};

TEST_F(QtViewTest, WindowIsBorderlessBlackFixedAndCentred) {
  EXPECT_EQ(view.windowTitle(), QStringLiteral("Install - Solvane"));
  EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(view.size(), QSize(735, 586));
  EXPECT_EQ(view.minimumSize(), QSize(735, 586));
  EXPECT_EQ(view.maximumSize(), QSize(735, 586));
  // A point near the bottom edge of the 735 x 586 window, painted by grab without the window being
  // shown.
  EXPECT_EQ(view.grab().toImage().pixelColor(300, 570), QColor(Qt::black));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centring halves odd and even lengths, so a distance of two pixels, counted across and down
  // together, is accepted.
  EXPECT_LE((view.geometry().center() - screen.center()).manhattanLength(), 2);
  EXPECT_EQ(view.ActivePage(), Page::TabRegister);
}

// Walks a table of page, widget and expected handler with real mouse clicks. Two close buttons on
// different pages share BtnCloseVersionClick, so the handler's name alone does not tell which one
// was pressed; the trace names the widget.
TEST_F(QtViewTest, EveryButtonReportsItsHandler) {
  struct Case {
    Page page;
    const char* widget;
    const char* handler;
  };
  const Case cases[] = {
      {Page::TabRegister, "BtnRegister", "BtnRegisterClick"},
      {Page::TabRegister, "BtnCancel", "BtnNoClick"},
      {Page::TabProgress, "AdvGlassButton2", "AdvGlassButton2Click"},
      {Page::TabReport, "BtnContinue", "BtnContinueClick"},
      {Page::TabReport, "BtnCheckCancel", "BtnCheckCancelClick"},
      {Page::TabVersion, "BtnCloseVersion", "BtnCloseVersionClick"},
      {Page::TabMaintenance, "BtnCloseMaintenance", "BtnCloseVersionClick"},
      {Page::TabVersion, "LbLink", "LbLinkClick"},
  };
  view.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    // A control counts as visible only while its page is the current one and the window is shown,
    // so the page is switched before the click.
    view.ShowPage(c.page);
    auto* widget = view.findChild<QWidget*>(QString::fromLatin1(c.widget));
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    // LbLink is the only label in the table. If it has no text yet it gets one, so that the click
    // at (10, 10) has a link to land on.
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->text().isEmpty())
      view.SetText(Control::LbLink, QStringLiteral("http://downloads.example.org/setup"));
    // Forgets what showing the window and earlier clicks recorded, so the list compared below
    // holds the calls of this click alone.
    events.calls.clear();
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
    // Comparing the whole list also catches a handler called twice or a second handler called
    // along with the right one.
    EXPECT_EQ(events.Actions(), QStringList{QString::fromLatin1(c.handler)});
  }
}

// A link click takes a left press and a release that both happen on the label. The right click
// fails the first condition, and the release at (-20, -20), above and to the left of the label,
// fails the second.
TEST_F(QtViewTest, LinkIgnoresPressesThatEndOutsideOrUseAnotherButton) {
  view.show();
  view.ShowPage(Page::TabVersion);
  view.SetText(Control::LbLink, QStringLiteral("http://downloads.example.org/setup"));
  QWidget* link = view.Parts().LbLink;
  QTest::mouseClick(link, Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(link, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, -20));
  EXPECT_TRUE(events.Actions().isEmpty());
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->font().pixelSize(), 21);
}

// Gives each control a text that contains its own widget name, then checks that this control shows
// it and that none of the others do. A control wired to the wrong widget fails on both counts.
TEST_F(QtViewTest, SetTextReachesTheNamedControl) {
  struct Case {
    Control control;
    const char* widget;
  };
  const Case cases[] = {
      {Control::LbVersion, "LbVersion"},     {Control::LbVirtual, "LbVirtual"},
      {Control::LbLanguage, "LbLanguage"},   {Control::LbDrive, "LbDrive"},
      {Control::BtnRegister, "BtnRegister"}, {Control::BtnCancel, "BtnCancel"},
      {Control::LBStatus, "LBStatus"},       {Control::HTMWMP, "HTMWMP"},
      {Control::HTMLVersion, "HTMLVersion"}, {Control::LbLink, "LbLink"},
      {Control::HTMLMaintenance, "HTMLMaintenance"}, {Control::BtnCloseMaintenance, "BtnCloseMaintenance"},
  };
  // Reads the displayed text by widget name, whatever the widget's class. An unknown name gives a
  // marker string instead of a null access, so the comparison fails with a readable message.
  const auto shownText = [this](const char* name) -> QString {
    QObject* widget = view.findChild<QObject*>(QString::fromLatin1(name));
    if (auto* title = qobject_cast<ui::GradientTitle*>(widget))
      return title->Text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
      return label->text();
    return QStringLiteral("<no such widget>");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    // The dash and the accented letters check that text outside ASCII arrives unchanged.
    const QString text = QStringLiteral("Text of %1 – ação").arg(QString::fromLatin1(c.widget));
    view.SetText(c.control, text);
    EXPECT_EQ(shownText(c.widget), text);
    // Texts set in earlier rounds stay in place. Since each one names its own widget they all
    // differ, and the comparison stays valid up to the last round.
    for (const Case& other : cases) {
      if (other.control != c.control) {
        EXPECT_NE(shownText(other.widget), text) << other.widget;
      }
    }
  }
}

// The longer text has to widen the label to the right only: x stays the same while the width grows
// to at least the size hint.
TEST_F(QtViewTest, LabelsThatGrowWithTheirTextKeepTheirLeftEdge) {
  QLabel* drive = view.Parts().LbDrive;
  const int left = drive->x();
  view.SetText(Control::LbDrive, QStringLiteral("Instalar en la unidad"));
  EXPECT_EQ(drive->x(), left);
  EXPECT_GE(drive->width(), drive->sizeHint().width());
  EXPECT_GT(drive->width(), 94);
}

TEST_F(QtViewTest, HtmlLabelsShowRichTextOnNoFill) {
  for (QLabel* label : {view.Parts().HTMWMP, view.Parts().HTMLVersion, view.Parts().HTMLMaintenance}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    // Without a fill of its own the label lets the page behind it show through.
    EXPECT_FALSE(label->autoFillBackground());
  }
}

TEST_F(QtViewTest, SetVisibleShowsAndHidesControls) {
  view.show();
  // isVisible is true only when the window and the page are shown too, so both come first;
  // otherwise the check for a hidden label would pass for the wrong reason.
  view.ShowPage(Page::TabProgress);
  QLabel* error = view.Parts().HTMWMP;
  EXPECT_FALSE(error->isVisible()) << "the media error label starts hidden";
  view.SetVisible(Control::HTMWMP, true);
  EXPECT_TRUE(error->isVisible());
  view.ShowPage(Page::TabRegister);
  view.SetVisible(Control::ImgLiora, false);
  EXPECT_FALSE(view.Parts().ImgLiora->isVisible());
  // ImgLiora shows a picture, and QLabel drops its pixmap when it is given a text. SetText must
  // therefore leave this control alone, which the pixmap check at the end confirms.
  view.SetText(Control::ImgLiora, QStringLiteral("ignored"));
  view.SetVisible(Control::ImgLiora, true);
  EXPECT_TRUE(view.Parts().ImgLiora->isVisible());
  EXPECT_FALSE(view.Parts().ImgLiora->pixmap().isNull());
}

// For each page in turn, checks the view's own answer, the stack's current widget and the
// visibility of all six pages, so a page left showing beside the current one is caught.
TEST_F(QtViewTest, ShowPageMakesExactlyThatPageVisible) {
  const std::pair<Page, const char*> pages[] = {
      {Page::TabRegister, "TabRegister"}, {Page::TabLoading, "TabLoading"}, {Page::TabProgress, "TabProgress"},
      {Page::TabReport, "TabReport"},     {Page::TabVersion, "TabVersion"}, {Page::TabMaintenance, "TabMaintenance"},
  };
  // Without a shown window every page would report itself invisible, the current one included.
  view.show();
  for (const auto& [page, name] : pages) {
    SCOPED_TRACE(name);
    view.ShowPage(page);
    EXPECT_EQ(view.ActivePage(), page);
    EXPECT_EQ(view.Parts().TabList->currentWidget()->objectName(), QString::fromLatin1(name));
    for (const auto& [other, otherName] : pages)
      EXPECT_EQ(view.findChild<QWidget*>(QString::fromLatin1(otherName))->isVisible(), other == page) << otherName;
  }
}

// The window is never shown here: the movie has to follow ShowPage alone. It must stop on leaving
// the page and start again on coming back.
TEST_F(QtViewTest, LoadingAnimationRunsOnlyOnItsPage) {
  view.ShowPage(Page::TabLoading);
  EXPECT_EQ(view.Parts().LoadingMovie->state(), QMovie::Running);
  // More than one frame means that a real animation was loaded, not a still picture.
  EXPECT_GT(view.Parts().LoadingMovie->frameCount(), 1);
  view.ShowPage(Page::TabProgress);
  EXPECT_NE(view.Parts().LoadingMovie->state(), QMovie::Running);
  view.ShowPage(Page::TabLoading);
  EXPECT_EQ(view.Parts().LoadingMovie->state(), QMovie::Running);
}

TEST_F(QtViewTest, LanguageBoxReportsTheUsersChoiceOnly) {
  QComboBox* box = view.Parts().CBLanguage;
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0), QStringLiteral("English"));
  EXPECT_EQ(box->itemText(1), QStringLiteral("Português"));
  EXPECT_EQ(box->itemText(2), QStringLiteral("Español (auto)"));
  EXPECT_EQ(box->currentIndex(), -1) << "nothing is selected at first";

  // Selecting from code changes the index but must not call CBLanguageChange, or the installer
  // would take its own selection for a choice by the user.
  view.SelectLanguageItem(0);
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_TRUE(events.Actions().isEmpty()) << "the installer's own selection is no user choice";

  view.show();
  // Starting from index 0, the keys lead to 1, 2 and back to 1, with one report for each step.
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(events.Actions(),
            (QStringList{QStringLiteral("CBLanguageChange(1)"), QStringLiteral("CBLanguageChange(2)"),
                         QStringLiteral("CBLanguageChange(1)")}));
  // The box has three items, so index 7 names none of them and clears the selection.
  view.SelectLanguageItem(7);
  EXPECT_EQ(box->currentIndex(), -1);
}

TEST_F(QtViewTest, DriveBoxOffersTheDrivesAndAnswersTheChosenOne) {
  // Before any drives are given, the answer is an empty string.
  EXPECT_EQ(view.SelectedDrive(), QString());
  view.SetDrives({QStringLiteral("/home/user/"), QStringLiteral("/media/Data/")}, QStringLiteral("/media/Data/"));
  QComboBox* box = view.Parts().CBDrive;
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(view.SelectedDrive(), QStringLiteral("/media/Data/"));
  // SelectedDrive follows the box's current item, not the drive that was passed to SetDrives.
  box->setCurrentIndex(0);
  EXPECT_EQ(view.SelectedDrive(), QStringLiteral("/home/user/"));

  // Without a known choice the box starts on the drive of the current
  // folder, else on its first drive: never on nothing.
  view.SetDrives({QStringLiteral("/no-such-root-a/"), QStringLiteral("/")}, QString());
  EXPECT_EQ(view.SelectedDrive(), QStringLiteral("/"));
  // Drives are written with a trailing slash, so the current folder gets one too. Both "/" and
  // this path hold the current folder, and the longer one has to win although "/" comes first.
  const QString current = QDir::currentPath() + QLatin1Char('/');
  view.SetDrives({QStringLiteral("/"), current, QStringLiteral("/no-such-root-b/")}, QString());
  EXPECT_EQ(view.SelectedDrive(), current) << "the longest drive that holds the current folder";
  // Neither drive holds the current folder, so the choice falls to the first in the list.
  view.SetDrives({QStringLiteral("/no-such-root-a/"), QStringLiteral("/no-such-root-b/")}, QString());
  EXPECT_EQ(view.SelectedDrive(), QStringLiteral("/no-such-root-a/"));
  // An empty list with no given drive is the one case that leaves the box without a selection.
  view.SetDrives({}, QString());
  EXPECT_EQ(box->count(), 0);
  EXPECT_EQ(view.SelectedDrive(), QString());
}

// A drive given on the command line is usually a folder, not a mount point:
// it is listed and chosen, never replaced by "/" or the current folder's drive.
TEST_F(QtViewTest, TheGivenDriveIsListedAndChosenWhenNoMountPointMatchesIt) {
  struct Case {
    const char* what;
    QStringList drives;
    QString given;
    QStringList listed;
  };
  const QString demo = QStringLiteral("/tmp/solvane-demo.x/drive/");
  const Case cases[] = {
      {"a folder below a mount point", {"/", "/home/"}, demo, {demo, "/", "/home/"}},
      {"a mount point of its own", {"/", "/media/data/"}, "/media/data/", {"/", "/media/data/"}},
      {"no mount point at all", {}, demo, {demo}},
  };
  // The same box is filled again for each case, so SetDrives also has to replace the earlier list
  // instead of adding to it.
  QComboBox* box = view.Parts().CBDrive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A given drive that is missing from the list is put in front of it: two mount points become
    // three entries. One that is already listed keeps its place and is not added a second time.
    view.SetDrives(c.drives, c.given);
    QStringList listed;
    // The path is read from the item's data as well as from the visible text, since both have to
    // carry it whole.
    for (int i = 0; i < box->count(); ++i) listed << box->itemData(i).toString();
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(view.SelectedDrive(), c.given);
    EXPECT_EQ(box->currentText(), c.given);
  }
}

// A drive path longer than the box keeps its start and its end in sight;
// the tooltips name it whole.
TEST_F(QtViewTest, ALongDriveIsCutInTheMiddleAndNamedWholeInItsTooltip) {
  const QString longDrive = QStringLiteral("/tmp/solvane-demo.Xa81bQ/a/folder/deep/below/it/drive/");
  view.show();
  // The long path is already second in the list, so it is not inserted again and keeps index 1,
  // which the tooltip check below relies on.
  view.SetDrives({QStringLiteral("/"), longDrive}, longDrive);
  ui::DriveBox* box = view.Parts().CBDrive;
  const QString shown = box->ShownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/tmp/solvane"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("drive/"))) << shown.toStdString();
  // U+2026 is the ellipsis that stands for the part cut out of the middle.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(box->fontMetrics().horizontalAdvance(shown), box->width() - 20) << "room is left for the arrow";
  EXPECT_EQ(box->toolTip(), longDrive);
  EXPECT_EQ(box->itemData(1, Qt::ToolTipRole).toString(), longDrive);
  // The open list shortens its rows in the same way as the closed box.
  EXPECT_EQ(box->view()->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(view.SelectedDrive(), longDrive);

  // Both the shown text and the box's tooltip have to follow the new choice.
  box->setCurrentIndex(0);
  EXPECT_EQ(box->ShownText(), QStringLiteral("/")) << "a path that fits is shown whole";
  EXPECT_EQ(box->toolTip(), QStringLiteral("/"));
}

// FormActivate stands for the installer's window becoming active within the installer: once at the
// first show, and again after each message box closed while the window is shown. The test goes
// through the cases in order and compares the whole call list after each.
TEST_F(QtViewTest, ActivationFollowsTheInstallersOwnWindowsAndClosingReachesTheInstaller) {
  const QStringList once{QStringLiteral("FormActivate")};
  // Without it the first ShowMessageBox would wait for a click that never comes.
  MessageBoxCloser closer;
  view.ShowMessageBox(QStringLiteral("before the window is shown"));
  EXPECT_TRUE(events.calls.isEmpty()) << "no activation before the window is shown";

  view.show();
  EXPECT_EQ(events.calls, once) << "shown: the installer's active window";
  // Focus changes of the window system (another program and back) are no
  // activation of the installer.
  QEvent deactivate(QEvent::WindowDeactivate);
  // sendEvent delivers at once, so a wrong extra activation would already be in the list when it
  // is compared.
  QApplication::sendEvent(&view, &deactivate);
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&view, &activate);
  // Only the first show counts; hiding the window and showing it again adds nothing.
  view.hide();
  view.show();
  EXPECT_EQ(events.calls, once);

  view.ShowMessageBox(QStringLiteral("a notice"));
  EXPECT_EQ(events.calls, (QStringList{QStringLiteral("FormActivate"), QStringLiteral("FormActivate")}))
      << "a closed message box hands activation back";

  events.calls.clear();
  view.Close();
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(events.calls, QStringList{QStringLiteral("FormClose")});
}

TEST_F(QtViewTest, MessageBoxShowsTheTextWithOneOkButtonAndReturnsWhenClosed) {
  QString shownText;
  QString shownTitle;
  int buttons = 0;
  // The zero timer is queued before the box opens and fires inside the box's event loop. It reads
  // the box while it is open and then closes it, which lets ShowMessageBox return with the locals
  // filled in.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
      return;
    shownText = box->text();
    shownTitle = box->windowTitle();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  // The markup has to come back as it was given: text() returns the string set on the box, not its
  // rendered form.
  view.ShowMessageBox(QStringLiteral("You must be connected on <b>Internet</b>!"));
  EXPECT_EQ(shownText, QStringLiteral("You must be connected on <b>Internet</b>!"));
  EXPECT_EQ(shownTitle, QStringLiteral("test_ui_qt"));
  EXPECT_EQ(buttons, 1);
}

TEST_F(QtViewTest, ReportBrowserShowsThePageWithItsAccents) {
  // Accents come in three spellings: typed directly, as C++ escapes and as an HTML entity. The
  // entity &#180; must turn into the character U+00B4.
  view.ShowHtml(QStringLiteral("<html><body><p>Arquivos danificados: módulo \u00e7\u00e3o &#180;</p></body></html>"));
  EXPECT_EQ(view.Parts().WB->toPlainText(), QStringLiteral("Arquivos danificados: módulo \u00e7\u00e3o \u00b4"));
}

// A view built without events has nobody to call, so the first click has to pass without effect.
// It is not saved up either: after SetEvents only the second click is recorded.
TEST_F(QtViewTest, ActionsBeforeEventsAreGivenAreDropped) {
  QtView lone;
  lone.show();
  QTest::mouseClick(lone.Parts().BtnRegister, Qt::LeftButton);
  RecordingEvents later;
  lone.SetEvents(&later);
  QTest::mouseClick(lone.Parts().BtnRegister, Qt::LeftButton);
  EXPECT_EQ(later.Actions(), QStringList{QStringLiteral("BtnRegisterClick")});
  // The recorder was declared after the view and is destroyed before it, so the pointer is cleared
  // while both still exist.
  lone.SetEvents(nullptr);
}

} // namespace
} // namespace solvane
