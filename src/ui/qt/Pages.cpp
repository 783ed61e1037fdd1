// The window's layout: header, page control and the six pages, every control
// at its designed place and size in pixels (positions within the page, which
// is 725 x 504). Texts are white Verdana unless a control says otherwise.
#include "ui/qt/WindowParts.h"

#include "app/PhraseTable.h"
#include "ui/qt/DriveBox.h"
#include "ui/qt/Fonts.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/GradientTitle.h"
#include "ui/qt/LinkLabel.h"
#include "ui/qt/LogoLabel.h"
#include "ui/qt/ReportBrowser.h"
#include "ui/qt/SmoothProgressBar.h"

#include <QComboBox>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QStackedWidget>

#include <algorithm>

namespace solvane::ui {
namespace {

constexpr QSize kPageSize(725, 504);
constexpr int kBottomStripTop = 504 - 51;  // the progress page's bottom strip

// The page control sits at -5,46 (733 x 530); its pages fill it inside a
// 4-pixel border.
constexpr QRect kPageArea(-5 + 4, 46 + 4, 725, 504);

QString English(const char* key) { return Phrase(QString(), QString::fromLatin1(key)); }

// Returns the widget with its own type, so that a control can be created, named, placed and stored
// in a typed field in one expression.
template <typename W>
W* Place(W* widget, const char* name, QRect geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

QLabel* TextLabel(QWidget* page, const char* name, QRect geometry, int pixels, Qt::Alignment align) {
  auto* label = Place(new QLabel(page), name, geometry);
  // Plain text shows characters such as "<" in a translation as they are, instead of letting Qt
  // guess that the text is HTML.
  label->setTextFormat(Qt::PlainText);
  label->setFont(PixelFont(Verdana(), pixels));
  label->setAlignment(align);
  return label;
}

// A label whose width follows its text from a fixed left edge, so that longer
// translations are not cut.
QLabel* AutoWidthLabel(QWidget* page, const char* name, QRect geometry, int pixels) {
  QLabel* label = TextLabel(page, name, geometry, pixels, Qt::AlignLeft | Qt::AlignVCenter);
  // The property only marks the label. SetLabelText reads it, so texts must be set through that
  // function for the width to follow.
  label->setProperty(kAutoWidth, true);
  return label;
}

// A transparent label showing an HTML fragment, wrapped to its width.
QLabel* HtmlLabel(QWidget* page, const char* name, QRect geometry, int pixels) {
  auto* label = Place(new QLabel(page), name, geometry);
  label->setTextFormat(Qt::RichText);
  label->setFont(PixelFont(Verdana(), pixels));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  return label;
}

GlassButton* PageButton(QWidget* page, const char* name, QPoint at, const QString& caption) {
  auto* button = Place(new GlassButton(page), name, QRect(at, QSize(120, 40)));
  button->setText(caption);
  return button;
}

// Shows a picture centred in its box and shrinks it only when it is too large: a 620 x 548 image
// in a 310 x 548 box becomes 310 x 274. Smaller pictures keep their size, and one that fails to
// load leaves the label empty.
QLabel* Picture(QWidget* page, const char* name, QRect geometry, const QString& resource) {
  auto* label = Place(new QLabel(page), name, geometry);
  label->setAlignment(Qt::AlignCenter);
  const QPixmap pixmap(resource);
  const QSize box = geometry.size();
  label->setPixmap(pixmap.width() > box.width() || pixmap.height() > box.height()
                       ? pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : pixmap);
  return label;
}

// Gives the drive box black text on white, against the window's black palette that it would
// otherwise inherit. Without a colour group, setColor covers the active, inactive and disabled
// states.
QPalette DriveBoxPalette(QPalette palette) {
  for (const auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
    palette.setColor(role, Qt::white);
  for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
    palette.setColor(role, Qt::black);
  return palette;
}

void BuildHeader(QWidget* window, WindowParts& parts) {
  parts.btnLogo = Place(new LogoLabel(window), "btnLogo", QRect(5, -5, 160, 45));
  parts.btnLogo->setPixmap(QPixmap(QStringLiteral(":/ui/logo.png")));
  parts.btnLogo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

  // Created after the logo and so stacked above it: the two overlap from y 30 to 40, and in the
  // other order the logo would lie over the version text.
  parts.LbVersion = Place(new QLabel(window), "LbVersion", QRect(34, 30, 115, 13));
  parts.LbVersion->setTextFormat(Qt::PlainText);
  parts.LbVersion->setAlignment(Qt::AlignCenter);
  parts.LbVersion->setFont(PixelFont(Tahoma(), 11));
  // Marks the label for SetLabelText, which widens it about its centre when the version text is
  // long.
  parts.LbVersion->setProperty(kGrowCentred, true);

  // Its right edge lies 15 pixels inside the window's.
  parts.btnminimize = Place(new GlassButton(window, GlassButton::Border::PlainBlack), "btnminimize",
                            QRect(kWindowWidth - 34 - 15, 8, 34, 29));
  parts.btnminimize->setIcon(QIcon(QStringLiteral(":/ui/minimize.png")));
  parts.btnminimize->setIconSize(QSize(16, 16));

  parts.TabList = Place(new QStackedWidget(window), "TabList", kPageArea);
}

// Creates an empty page and registers it twice: in the stack, by order of the calls, and in
// parts.pages, by the value of Page. The two must agree, because ActivePage turns the stack's
// index straight back into a Page. The page starts without a parent; addWidget hands it to the
// stack, which then owns it.
QWidget* NewPage(WindowParts& parts, Page which, const char* name) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(name));
  page->setFixedSize(kPageSize);
  page->setAutoFillBackground(true);
  parts.TabList->addWidget(page);
  parts.pages[static_cast<std::size_t>(which)] = page;
  return page;
}

void BuildRegisterPage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabRegister, "TabRegister");
  // Reaches past the page, which cuts 13 pixels off its right (428 + 310 = 738 of 725) and 84 off
  // its bottom (40 + 548 = 588 of 504). It is created first so that later controls lie above it,
  // such as the title, which overlaps it from x 428 to 542.
  parts.ImgLiora = Picture(page, "ImgLiora", QRect(428, 40, 310, 548), QStringLiteral(":/ui/liora.png"));
  parts.LbVirtual = Place(new GradientTitle(page), "LbVirtual", QRect(117, 111, 425, 37));
  parts.LbVirtual->SetText(English("INSTALL_LBVIRTUAL"));
  parts.LbLanguage = AutoWidthLabel(page, "LbLanguage", QRect(249, 265, 63, 16), 13);
  SetLabelText(parts.LbLanguage, English("INSTALL_LANGUAGE"));

  parts.CBLanguage = Place(new QComboBox(page), "CBLanguage", QRect(164, 287, 242, 22));
  parts.CBLanguage->setFont(PixelFont(Verdana(), 13));
  // The order matters: the index of the chosen item is what CBLanguageChange receives and what
  // SelectLanguageItem takes, 0 for the first entry.
  parts.CBLanguage->addItems({QStringLiteral("English"), QStringLiteral("Português"), QStringLiteral("Español (auto)")});
  // Adding items to an empty box selects the first one; -1 leaves it blank until
  // SelectLanguageItem is called.
  parts.CBLanguage->setCurrentIndex(-1);

  parts.LbDrive = AutoWidthLabel(page, "LbDrive", QRect(231, 315, 94, 16), 13);
  SetLabelText(parts.LbDrive, English("INSTALL_LBDRIVE"));
  parts.CBDrive = Place(new DriveBox(page), "CBDrive", QRect(164, 336, 242, 22));
  parts.CBDrive->setFont(PixelFont(Verdana(), 15));
  parts.CBDrive->setPalette(DriveBoxPalette(parts.CBDrive->palette()));

  parts.BtnRegister = PageButton(page, "BtnRegister", {117, 439}, English("INSTALL_BTNINSTALL"));
  parts.BtnCancel = PageButton(page, "BtnCancel", {253, 439}, English("INSTALL_BTNCANCEL"));
}

void BuildLoadingPage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabLoading, "TabLoading");
  parts.ImgLoading = Place(new QLabel(page), "ImgLoading", QRect(230, 92, 256, 256));
  parts.ImgLoading->setAlignment(Qt::AlignCenter);
  // The label is the movie's parent and deletes it with itself.
  parts.LoadingMovie = new QMovie(QStringLiteral(":/ui/loading.gif"), QByteArray(), parts.ImgLoading);
  parts.ImgLoading->setMovie(parts.LoadingMovie);
  // Loads the first frame now, so that the label has a picture before ShowPage starts the movie.
  parts.LoadingMovie->jumpToFrame(0);
  parts.LBStatus = TextLabel(page, "LBStatus", QRect(61, 363, 590, 23), 19, Qt::AlignCenter);
}

void BuildProgressPage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabProgress, "TabProgress");
  parts.HTMWMP = HtmlLabel(page, "HTMWMP", QRect(101, 119, 521, 130), 16);
  // Stays hidden until SetVisible is called for Control::HTMWMP.
  parts.HTMWMP->hide();
  parts.ProgressBar =
      Place(new SmoothProgressBar(page), "ProgressBar", QRect(8, kBottomStripTop + 11, 559, 28));
  // QtView's constructor reads this caption back as the first one it hands to the progress
  // throttle.
  parts.ProgressBar->SetCaption(English("INSTALL_STARTING"));
  // The 40-pixel button starts 5 below the strip's top and the 28-pixel bar 11 below, which puts
  // both centres 25 below it.
  parts.AdvGlassButton2 = PageButton(page, "AdvGlassButton2", {585, kBottomStripTop + 5}, QStringLiteral("Cancel"));
}

void BuildReportPage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabReport, "TabReport");
  parts.WB = Place(new ReportBrowser(page), "WB", QRect(16, 5, 695, 441));
  parts.BtnContinue = PageButton(page, "BtnContinue", {452, 452}, QStringLiteral("Continue"));
  parts.BtnCheckCancel = PageButton(page, "BtnCheckCancel", {591, 452}, QStringLiteral("Cancel"));
}

void BuildVersionPage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabVersion, "TabVersion");
  parts.HTMLVersion = HtmlLabel(page, "HTMLVersion", QRect(55, 89, 606, 70), 15);
  parts.LbLink = Place(new LinkLabel(page), "LbLink", QRect(160, 240, 373, 25));
  QFont linkFont = PixelFont(Verdana(), 21);
  // The underline comes from this font; LinkLabel itself sets only the cursor and the text format.
  linkFont.setUnderline(true);
  parts.LbLink->setFont(linkFont);
  parts.LbLink->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The width also decides where a click counts, since LinkLabel tests the release against its own
  // rectangle.
  parts.LbLink->setProperty(kAutoWidth, true);
  parts.BtnCloseVersion = PageButton(page, "BtnCloseVersion", {502, 452}, QStringLiteral("Close"));
}

void BuildMaintenancePage(WindowParts& parts) {
  QWidget* page = NewPage(parts, Page::TabMaintenance, "TabMaintenance");
  parts.HTMLMaintenance = HtmlLabel(page, "HTMLMaintenance", QRect(101, 111, 521, 130), 16);
  parts.HTMLMaintenance->setText(English("INSTALL_MAINTENANCE"));
  parts.ImgMaintenance =
      Picture(page, "ImgMaintenance", QRect(303, 237, 137, 119), QStringLiteral(":/ui/maintenance.png"));
  parts.BtnCloseMaintenance =
      PageButton(page, "BtnCloseMaintenance", {502, 452}, English("INSTALL_BTNCLOSEMAINTENANCE"));
}

} // namespace

// Sets a label's text and then fits its box by the properties the label carries: kAutoWidth keeps
// the left edge and the height, kGrowCentred keeps the centre. A label with neither property keeps
// its geometry.
void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  if (label->property(kAutoWidth).toBool())
    label->resize(label->sizeHint().width(), label->height());
  if (label->property(kGrowCentred).toBool()) {
    // The designed box is the smallest it gets; a longer text widens it
    // about the same centre, as far as the parent's left edge allows.
    QRect box = label->property(kDesignedBox).toRect();
    // The first call stores the geometry as the designed box, so it must come before anything else
    // resizes the label. Later calls start from the stored box, which lets a short text shrink the
    // label again after a long one.
    if (!box.isValid()) {
      box = label->geometry();
      label->setProperty(kDesignedBox, box);
    }
    // The text's width, the margin on both sides and 4 pixels to spare.
    const int needed = label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() + 4;
    if (needed > box.width()) {
      // For the version label's box (x 34, width 115), center().x() is 91. A needed width of 155
      // gives left = 92 - 77 = 15; a width of 200 would give -8, so left becomes 0 and the rest of
      // the growth goes to the right.
      const int left = std::max(0, box.center().x() + 1 - needed / 2);
      box = QRect(left, box.y(), needed, box.height());
    }
    label->setGeometry(box);
  }
}

// The header comes first because it creates TabList, to which NewPage adds each page.
void BuildWindow(QWidget* window, WindowParts& parts) {
  BuildHeader(window, parts);
  // Added in the order of Page, so a page's index in the stack is its value.
  BuildRegisterPage(parts);
  BuildLoadingPage(parts);
  BuildProgressPage(parts);
  BuildReportPage(parts);
  BuildVersionPage(parts);
  BuildMaintenancePage(parts);
}

} // namespace solvane::ui
