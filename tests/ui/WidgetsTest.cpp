// The window's look and its own behaviour: the designed layout and fonts,
// the glass buttons' hover border, the progress bar's colours, the report
// browser without a context menu, dragging by the logo and minimising.
#include "RecordingEvents.h"
#include "support/WaitFor.h"

#include "checks/ReportPage.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/LogoLabel.h"
#include "ui/qt/QtView.h"
#include "ui/qt/ReportBrowser.h"
#include "ui/qt/SmoothProgressBar.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::RecordingEvents;

class WidgetsTest : public ::testing::Test {
protected:
  // The view keeps a pointer to the recorder, so the recorder is declared first and destroyed
  // last.
  RecordingEvents events;
  QtView view{&events};

  // Finds a widget by its object name at any depth and gives null when there is none.
  QWidget* Widget(const char* name) const { return view.findChild<QWidget*>(QString::fromLatin1(name)); }
};

// Compares the geometry of each control with the design, in the coordinates of its parent.
// Controls whose width depends on their text are checked by position only, in the second loop.
TEST_F(WidgetsTest, ControlsSitAtTheirDesignedPlaces) {
  struct Case {
    const char* widget;
    QRect geometry;  // within its page; header controls within the window
  };
  // The sums keep a shared base of 453 visible: the progress bar lies at 464 and the button beside
  // it at 458.
  const Case cases[] = {
      {"btnLogo", {5, -5, 160, 45}},         {"LbVersion", {34, 30, 115, 13}},
      {"btnminimize", {686, 8, 34, 29}},
      {"ImgLiora", {428, 40, 310, 548}},     {"LbVirtual", {117, 111, 425, 37}},
      {"CBLanguage", {164, 287, 242, 22}},   {"CBDrive", {164, 336, 242, 22}},
      {"BtnRegister", {117, 439, 120, 40}},  {"BtnCancel", {253, 439, 120, 40}},
      {"ImgLoading", {230, 92, 256, 256}},   {"LBStatus", {61, 363, 590, 23}},
      {"HTMWMP", {101, 119, 521, 130}},      {"ProgressBar", {8, 453 + 11, 559, 28}},
      {"AdvGlassButton2", {585, 453 + 5, 120, 40}},
      {"WB", {16, 5, 695, 441}},             {"BtnContinue", {452, 452, 120, 40}},
      {"BtnCheckCancel", {591, 452, 120, 40}},
      {"HTMLVersion", {55, 89, 606, 70}},    {"BtnCloseVersion", {502, 452, 120, 40}},
      {"HTMLMaintenance", {101, 111, 521, 130}}, {"ImgMaintenance", {303, 237, 137, 119}},
      {"BtnCloseMaintenance", {502, 452, 120, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    QWidget* widget = Widget(c.widget);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
  }
  // Labels that follow their text keep their designed left edge and height.
  for (const auto& [name, at] : {std::pair{"LbLanguage", QPoint(249, 265)}, std::pair{"LbDrive", QPoint(231, 315)},
                                 std::pair{"LbLink", QPoint(160, 240)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Widget(name)->pos(), at);
  }
  // Pages are 725 x 504, inside the page control at -5,46.
  const QWidget* page = Widget("TabRegister");
  EXPECT_EQ(page->size(), QSize(725, 504));
  // The page control starts at (-5, 46) and its page lies four pixels further in on both axes,
  // which gives (-1, 50) in the window.
  EXPECT_EQ(page->mapTo(&view, QPoint(0, 0)), QPoint(-1, 50));
}

TEST_F(WidgetsTest, TextsUseTheirDesignedFontsAndSizes) {
  struct Case {
    const char* widget;
    const char* family;
    int pixels;
  };
  const Case cases[] = {
      {"LbVersion", "Tahoma", 11},     {"LbVirtual", "Verdana", 29},   {"LbLanguage", "Verdana", 13},
      {"CBLanguage", "Verdana", 13},   {"LbDrive", "Verdana", 13},     {"CBDrive", "Verdana", 15},
      {"BtnRegister", "Verdana", 15},  {"LBStatus", "Verdana", 19},    {"HTMWMP", "Verdana", 16},
      {"ProgressBar", "Verdana", 15},  {"HTMLVersion", "Verdana", 15}, {"LbLink", "Verdana", 21},
      {"HTMLMaintenance", "Verdana", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    const QFont font = Widget(c.widget)->font();
    // QFont::family gives the family that was asked for, not the one the system put in its place,
    // so the check holds on machines without these fonts.
    EXPECT_EQ(font.family(), QString::fromLatin1(c.family));
    EXPECT_EQ(font.pixelSize(), c.pixels);
  }
  // Black text on the drive box, white elsewhere.
  EXPECT_EQ(Widget("CBDrive")->palette().color(QPalette::Text), QColor(Qt::black));
  // Labels draw with the WindowText colour while the drive box uses Text, hence the different
  // palette roles.
  EXPECT_EQ(Widget("LBStatus")->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// The version label shows the version and the channel whole: a text that
// fits keeps the designed box, a longer one widens it about its centre.
TEST_F(WidgetsTest, VersionLabelShowsTheWholeVersionAndChannel) {
  auto* label = qobject_cast<QLabel*>(Widget("LbVersion"));
  ASSERT_NE(label, nullptr);
  const QRect designed(34, 30, 115, 13);
  // Counts the texts that took the widening branch; how many do depends on the font of the
  // machine.
  int widened = 0;
  for (const char* text : {"2.2026.12.22", "2.2026.12.22 - broken", "2.2026.12.22 - release-candidate-long", "1.0.0.0"}) {
    SCOPED_TRACE(text);
    view.SetText(Control::LbVersion, QString::fromLatin1(text));
    const QRect box = label->geometry();
    const int needed = label->fontMetrics().horizontalAdvance(QString::fromLatin1(text));
    // The contents rectangle leaves out margins, so it is the room the text really has.
    EXPECT_GE(label->contentsRect().width(), needed);
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), view.width());
    EXPECT_EQ(box.height(), designed.height());
    EXPECT_EQ(box.top(), designed.top());
    // The label needs four pixels more than its text: up to 111 pixels fit the designed 115, and
    // from 112 on the box has to widen.
    if (needed + 4 <= designed.width()) {
      EXPECT_EQ(box, designed);
    } else {
      ++widened;
      // The designed box has its centre at x = 91, so a centred box reaches the window's left edge
      // when it is about 183 pixels wide. A box stopped there can only grow to the right, and its
      // centre is not compared. One pixel of difference allows for odd and even widths.
      if (box.left() > 0) {
        EXPECT_LE(std::abs(box.center().x() - designed.center().x()), 1) << "stays centred under the logo";
      }
    }
  }
  // With a very narrow font all the texts might fit, and the widening would go untested without
  // notice.
  EXPECT_GE(widened, 1) << "some text must be wider than the designed box";
}

// The outer border's colour as painted: a pixel in the middle of the top edge.
QColor PaintedBorder(QWidget* button) {
  // grab paints the widget into an image without the window being shown. The middle of row 0 keeps
  // clear of the corners.
  return button->grab().toImage().pixelColor(button->width() / 2, 0);
}

// Painting may blend the border with its surroundings, so the tests compare channels instead of
// exact colours. The hover colour (94, 147, 189) has 95 more blue than red and passes the limit of
// 40.
bool LooksBlue(const QColor& c) { return c.blue() - c.red() > 40; }
// The plain border (128, 128, 128) has equal channels. The lower limit on red keeps black from
// passing as grey.
bool LooksGrey(const QColor& c) { return std::abs(c.blue() - c.red()) < 12 && c.red() > 40; }

// Checks both the colour the button reports and the pixel it paints, before, during and after the
// hover, so a changed colour without a repaint, or the reverse, is noticed.
TEST_F(WidgetsTest, PageButtonsTurnTheirBorderBlueWhileThePointerIsOverThem) {
  const char* buttons[] = {"BtnRegister",     "BtnCancel",       "AdvGlassButton2",    "BtnContinue",
                           "BtnCheckCancel", "BtnCloseVersion", "BtnCloseMaintenance"};
  for (const char* name : buttons) {
    SCOPED_TRACE(name);
    auto* button = qobject_cast<ui::GlassButton*>(Widget(name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->OuterBorderColor(), QColor(128, 128, 128));
    EXPECT_TRUE(LooksGrey(PaintedBorder(button))) << PaintedBorder(button).name().toStdString();

    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->OuterBorderColor(), QColor(94, 147, 189));
    EXPECT_TRUE(LooksBlue(PaintedBorder(button))) << PaintedBorder(button).name().toStdString();

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->OuterBorderColor(), QColor(128, 128, 128));
    EXPECT_TRUE(LooksGrey(PaintedBorder(button)));
  }
}

TEST_F(WidgetsTest, MinimiseButtonKeepsItsBlackBorderAndMinimises) {
  auto* minimise = qobject_cast<ui::GlassButton*>(Widget("btnminimize"));
  ASSERT_NE(minimise, nullptr);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(minimise, &enter);
  // Unlike the page buttons, this one keeps its border while the pointer is over it.
  EXPECT_EQ(minimise->OuterBorderColor(), QColor(Qt::black));
  EXPECT_TRUE(minimise->text().isEmpty());
  EXPECT_FALSE(minimise->icon().isNull());

  view.show();
  QTest::mouseClick(minimise, Qt::LeftButton);
  // The window system carries out the minimising and may take a moment, so the state is waited
  // for.
  EXPECT_TRUE(test::waitFor([&] { return view.isMinimized(); }));
  // Minimising is the window's own affair: no handler of the installer may be called.
  EXPECT_TRUE(events.Actions().isEmpty());
}

TEST_F(WidgetsTest, GlassButtonsPaintABlackBodyAndWhiteCaption) {
  auto* button = Widget("BtnRegister");
  const QImage image = button->grab().toImage();
  // Lower half, away from the caption: the black body (no glow without the pointer).
  EXPECT_EQ(image.pixelColor(8, button->height() - 6), QColor(Qt::black));
  bool whiteCaption = false;
  // Most pixels of smooth text are blends, so one pure white pixel anywhere on the middle row is
  // enough to prove the caption.
  for (int x = 0; x < image.width() && !whiteCaption; ++x)
    whiteCaption = image.pixelColor(x, image.height() / 2) == QColor(Qt::white);
  EXPECT_TRUE(whiteCaption);
  // The shine tints the upper half blue.
  EXPECT_TRUE(LooksBlue(image.pixelColor(button->width() / 2, 4)));
}

// 50 of 200 fills a quarter of the bar. On a width of 559 the fill ends near x = 140, so the
// sample at 69 lies inside it and the one at 279 lies beyond it.
TEST_F(WidgetsTest, ProgressBarPaintsBarFillBorderAndCaptionColours) {
  ui::SmoothProgressBar* bar = view.Parts().ProgressBar;
  bar->SetMaximum(200);
  bar->SetPosition(50);
  // Without a caption no letters can cover the sampled pixels.
  bar->SetCaption(QString());
  const QImage image = bar->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 10), QColor(180, 180, 180)) << "border";
  EXPECT_EQ(image.pixelColor(bar->width() / 8, 10), QColor(76, 142, 191)) << "filled quarter";
  EXPECT_EQ(image.pixelColor(bar->width() / 2, 10), QColor(71, 89, 102)) << "rest of the bar";

  // 500 of 200 would be 2.5 and is held at 1. With a maximum of 0 there is nothing to divide by,
  // and the fraction is 0.
  bar->SetPosition(500);
  EXPECT_DOUBLE_EQ(bar->Fraction(), 1.0);
  bar->SetMaximum(0);
  EXPECT_DOUBLE_EQ(bar->Fraction(), 0.0);
}

TEST_F(WidgetsTest, ReportBrowserNeverOpensAContextMenu) {
  view.show();
  view.ShowPage(Page::TabReport);
  ui::ReportBrowser* browser = view.Parts().WB;
  browser->setPlainText(QStringLiteral("report"));
  EXPECT_EQ(browser->contextMenuPolicy(), Qt::NoContextMenu);

  // A menu would run its own event loop; a timer inside that loop closes it
  // and remembers that it was seen. Every timer has run, in a menu's loop or
  // in the test's, before the verdict.
  bool menuSeen = false;
  // The loop below starts three watches for each of two targets, so six timers have to run before
  // the verdict.
  int watches = 0, watched = 0;
  // Has to be called before the event it guards: an open menu could hold up sendEvent, and then
  // only a timer that is already running can close it.
  const auto watch = [&] {
    ++watches;
    QTimer::singleShot(50, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        menuSeen = true;
        popup->close();
      }
      ++watched;
    });
  };
  const QPoint at(20, 20);
  // The browser is a scroll area with its own viewport, and a context menu request can arrive at
  // either widget, so both get the mouse, the keyboard and the right click variant.
  for (QWidget* target : {static_cast<QWidget*>(browser->viewport()), static_cast<QWidget*>(browser)}) {
    watch();
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &mouse);
    watch();
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &keyboard);
    watch();
    QTest::mouseClick(target, Qt::RightButton, {}, at);
  }
  // The timers hold references to this test's locals, so all of them are awaited before the
  // function goes on to its end.
  ASSERT_TRUE(test::waitFor([&] { return watched == watches; }));
  EXPECT_FALSE(menuSeen);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// childFrames lists direct children only, and a table inside a cell is a child of the outer table,
// so the search calls itself for each frame. Outer tables come before the ones they contain.
QList<QTextTable*> TablesOf(QTextFrame* frame) {
  QList<QTextTable*> tables;
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) tables << table;
    tables << TablesOf(child);
  }
  return tables;
}

// The report page's list is a box below the heading, apart from it: grey
// border, light fill, dark text and a thin rule under each line, for the
// files of a report (each with its address) as for the programs to close.
TEST_F(WidgetsTest, ReportListIsALightBoxWithARuleUnderEachLine) {
  // lines holds the expected text of each row. A break inside a paragraph stays in its row and is
  // read back as U+2028, while the breaks of the second list separate rows; its last break adds no
  // empty fourth row.
  struct Case {
    const char* what;
    QString list;
    QStringList lines;
  };
  const Case cases[] = {
      {"damaged and missing files",
       "<p><span class=\"NT\">DAMAGED: </span>/t/solvane/a.dll<br />(from http://s.test/update/a.dll.7z)</p>"
       "<p><span class=\"NT\">NOT FOUND: </span>/t/solvane/b.txt<br />(from http://s.test/update/b.txt.7z)</p>",
       {"DAMAGED: /t/solvane/a.dll\u2028(from http://s.test/update/a.dll.7z)",
        "NOT FOUND: /t/solvane/b.txt\u2028(from http://s.test/update/b.txt.7z)"}},
      {"programs to close", "<span class=\"NT\">Close them:</span><BR> - Microsoft Word<br> - Solvane<br>",
       {"Close them:", "- Microsoft Word", "- Solvane"}},
  };
  view.show();
  view.ShowPage(Page::TabReport);
  ui::ReportBrowser* browser = view.Parts().WB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.ShowHtml(BuildReportPage(QStringLiteral("<p>Some files could not be installed.</p>"), c.list));
    QTextDocument* document = browser->document();
    EXPECT_TRUE(document->toPlainText().trimmed().startsWith(QStringLiteral("Some files could not be installed.")));

    QTextTable* box = nullptr;
    QTextTable* rows = nullptr;
    // The tables have no names, so the box is recognised by its fill colour and the list by its
    // number of rows, two or three depending on the case. If several match, the last and so the
    // innermost one is kept.
    for (QTextTable* table : TablesOf(document->rootFrame())) {
      if (table->cellAt(0, 0).format().background().color() == QColor(0xF7, 0xF7, 0xF7)) box = table;
      if (table->rows() == c.lines.size()) rows = table;
    }
    ASSERT_NE(box, nullptr) << document->toHtml().toStdString();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(box->format().border(), 1);
    EXPECT_EQ(box->format().borderBrush().color(), QColor(0x66, 0x66, 0x66));
    for (int row = 0; row < rows->rows(); ++row) {
      const QTextTableCell cell = rows->cellAt(row, 0);
      const QTextTableCellFormat format = cell.format().toTableCellFormat();
      EXPECT_EQ(format.bottomBorder(), 1) << row;
      EXPECT_EQ(format.bottomBorderBrush().color(), QColor(0xDF, 0xDF, 0xDF)) << row;
      // Selects from the first to the last position of the cell, so the comparison covers its
      // whole text and not just its first line.
      QTextCursor cursor = cell.firstCursorPosition();
      cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      EXPECT_EQ(cursor.selectedText(), c.lines[row]);
      EXPECT_EQ(cell.firstCursorPosition().blockCharFormat().foreground().color(), QColor(0x33, 0x33, 0x33));
    }

    // Drawn: the box's top edge lies well below the heading's last line, and
    // its inside is the light fill.
    QCoreApplication::processEvents();
    const QImage image = browser->viewport()->grab().toImage();
    // The middle column crosses the box whatever the width of the viewport is.
    const int x = image.width() / 2;
    // Scans downwards for the first pixel of the fill; -1 means that none was found. The row just
    // above it has to be the one-pixel border.
    int fill = -1;
    for (int y = 0; y < image.height() && fill < 0; ++y)
      if (image.pixelColor(x, y) == QColor(0xF7, 0xF7, 0xF7)) fill = y;
    ASSERT_GT(fill, 1) << "no light fill";
    const int edge = fill - 1;  // the box's top border
    EXPECT_EQ(image.pixelColor(x, edge), QColor(0x66, 0x66, 0x66));
    // Ends up as the last row above the box that has a pixel other than black, which is the bottom
    // of the heading's text. If the heading ends at row 40, the border may start at row 52 at the
    // earliest.
    int headingBottom = -1;
    for (int y = 0; y < edge; ++y)
      for (int px = 0; px < image.width(); ++px)
        if (image.pixelColor(px, y) != QColor(Qt::black)) headingBottom = y;
    EXPECT_GE(edge - headingBottom, 12) << "the heading ends at " << headingBottom << ", the box starts at " << edge;
  }
}

// Goes through one drag in two steps, then through the presses that must not start one: the right
// button and the second press of a double click. The window has to stay where the drag left it.
TEST_F(WidgetsTest, DraggingTheLogoMovesTheWindow) {
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.move(100, 100);
  // The window system may apply the move later. The drag is measured from this position, so the
  // test waits until it holds.
  ASSERT_TRUE(test::waitFor([&] { return view.pos() == QPoint(100, 100); }));
  ui::LogoLabel* logo = view.Parts().btnLogo;

  QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(logo->IsDragging());
  // The logo moves with the window, so the pointer's position relative to it
  // returns to the start point after each step.
  QTest::mouseMove(logo, QPoint(50, 30));
  EXPECT_TRUE(test::waitFor([&] { return view.pos() == QPoint(130, 110); })) << view.pos().x() << "," << view.pos().y();
  // Measured from the same start point this is 5 to the left, giving (125, 110). The earlier move
  // has to be complete first, or this step would start from the old position.
  QTest::mouseMove(logo, QPoint(15, 20));
  EXPECT_TRUE(test::waitFor([&] { return view.pos() == QPoint(125, 110); }));
  QTest::mouseRelease(logo, Qt::LeftButton, {}, QPoint(15, 20));
  EXPECT_FALSE(logo->IsDragging());

  // With the button released, moving the pointer over the logo must no longer move the window.
  QTest::mouseMove(logo, QPoint(60, 60));
  QTest::mousePress(logo, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_FALSE(logo->IsDragging());
  QTest::mouseRelease(logo, Qt::RightButton, {}, QPoint(20, 20));
  QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(20, 20));
  const QPoint at(20, 20);
  // Qt reports the second press of a double click as its own event type, so it is built by hand to
  // follow the single click above.
  QMouseEvent second(QEvent::MouseButtonDblClick, at, logo->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(logo, &second);
  EXPECT_FALSE(logo->IsDragging()) << "the second press of a double click starts no drag";
  QTest::mouseMove(logo, QPoint(60, 60));
  // Still the place where the drag ended, in spite of the pointer moves after it.
  EXPECT_EQ(view.pos(), QPoint(125, 110));
}

} // namespace
} // namespace solvane
