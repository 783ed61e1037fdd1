/*
 * Runs the installer's window on behalf of code that knows it only through controls, pages and
 * events. User actions go out through Forward to the ViewEvents object currently set and are
 * dropped when there is none. Calls coming in find their widget through ControlWidget, while
 * progress passes through a throttle before it reaches the bar and the task bar. Showing the
 * window for the first time and closing a message box send FormActivate; closing the window sends
 * FormClose and stops the animation.
 */
#include "ui/qt/QtView.h"

#include "ui/qt/BrainAnimation.h"
#include "ui/qt/DriveBox.h"
#include "ui/qt/Fonts.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/GradientTitle.h"
#include "ui/qt/LinkLabel.h"
#include "ui/qt/MediaCheck.h"
#include "util/ProgressThrottle.h"
#include "ui/qt/ReportBrowser.h"
#include "ui/qt/ReportLayout.h"
#include "ui/qt/SmoothProgressBar.h"
#include "ui/qt/TaskbarProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QUrl>

namespace solvane {
namespace {

// Also used for the message boxes, so that they match the window; selected text gets the progress
// bar's fill colour behind it.
QPalette BlackPalette(QPalette palette) {
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
    palette.setColor(role, Qt::black);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
    palette.setColor(role, Qt::white);
  palette.setColor(QPalette::Highlight, ui::SmoothProgressBar::kFill);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// The application's title: the executable's file name without extension.
QString ApplicationTitle() {
  // Cuts at the last dot only: "setup-1.2.run" gives "setup-1.2".
  const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return base.isEmpty() ? QCoreApplication::applicationName() : base;
}

// The drive (a root path ending in "/") that holds `path`: the longest one
// that `path` starts with; empty when none does.
QString DriveOf(const QStringList& drives, const QString& path) {
  // With "/" and "/media/usb/", the path "/media/usb/x/" gives "/media/usb/", although "/" matches
  // too. The closing slash keeps "/media/usb2/" from matching.
  QString best;
  for (const QString& drive : drives) {
    if (path.startsWith(drive) && drive.size() > best.size())
      best = drive;
  }
  return best;
}

void CentreOnScreen(QWidget* widget) {
  const QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  // Uses the widget's current size, so callers fix or adjust the size first. The available area
  // leaves out task bars and panels.
  QRect frame(QPoint(0, 0), widget->size());
  frame.moveCenter(screen->availableGeometry().center());
  widget->move(frame.topLeft());
}

} // namespace

// Widgets may be touched on the GUI thread only; workers post to it.
void QtView::RequireGuiThread() const {
  Q_ASSERT_X(QThread::currentThread() == thread(), "QtView", "called off the GUI thread");
}

// The order matters: the media backend is chosen before a player can exist, and the widgets are
// built before the throttle reads the bar's caption, the actions are connected and ShowPage
// touches the loading movie.
QtView::QtView(ViewEvents* events, QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), events_(events) {
  ui::UseGStreamerMediaBackend();
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setFixedSize(ui::kWindowWidth, ui::kWindowHeight);
  setPalette(BlackPalette(palette()));
  setAutoFillBackground(true);
  setFont(ui::PixelFont(ui::Tahoma(), 11));

  ui::BuildWindow(this, parts_);
  taskbar_ = std::make_unique<ui::TaskbarProgress>();
  progress_ = new ProgressThrottle(
      [this](const ProgressThrottle::State& state) {
        // Runs when the throttle passes a state on, so the bar can lag behind the last values set.
        // A caption alone reaches the bar but leaves the task bar untouched.
        parts_.ProgressBar->SetMaximum(state.maximum);
        parts_.ProgressBar->SetPosition(state.position);
        parts_.ProgressBar->SetCaption(state.caption);
        // Like the bar, the task bar shows progress once the installer reports a position.
        if (positionReported_)
          taskbar_->SetProgress(state.position, state.maximum);
      },
      ProgressThrottle::kDefaultInterval, this);
  // The bar's designed first caption stays until the installer sets one.
  progress_->SetCaption(parts_.ProgressBar->Caption());
  // The check is passed as a function, not as a result, so GStreamer is not started by building
  // the window.
  animation_ = new ui::BrainAnimation(
      parts_.page(Page::TabProgress), &ui::MediaElementsReady, this);

  ConnectActions();
  ShowPage(Page::TabRegister);
  CentreOnScreen(this);
}

// Defined here, where TaskbarProgress is a complete type, as destroying taskbar_ requires.
QtView::~QtView() = default;

// RunInstallerWindow creates the view before its event handler and clears the handler after the
// run, so events may arrive while events_ is null.
template <typename Handler>
void QtView::Forward(Handler handler) {
  if (events_ != nullptr)
    handler(*events_);
}

void QtView::ConnectActions() {
  // The connection stores the member function, not the handler object. Forward looks up events_ at
  // each click, so a handler set after construction works without connecting again.
  const auto bind = [this](ui::GlassButton* button, void (ViewEvents::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { Forward([handler](ViewEvents& e) { (e.*handler)(); }); });
  };
  bind(parts_.BtnRegister, &ViewEvents::BtnRegisterClick);
  bind(parts_.BtnCancel, &ViewEvents::BtnNoClick);
  bind(parts_.AdvGlassButton2, &ViewEvents::AdvGlassButton2Click);
  bind(parts_.BtnContinue, &ViewEvents::BtnContinueClick);
  bind(parts_.BtnCheckCancel, &ViewEvents::BtnCheckCancelClick);
  bind(parts_.BtnCloseVersion, &ViewEvents::BtnCloseVersionClick);
  // Both Close buttons share one handler.
  bind(parts_.BtnCloseMaintenance, &ViewEvents::BtnCloseVersionClick);
  connect(parts_.LbLink, &ui::LinkLabel::Clicked, this, [this] { Forward([](ViewEvents& e) { e.LbLinkClick(); }); });
  // `activated` comes from the user's choice only, not from SelectLanguageItem.
  connect(parts_.CBLanguage, &QComboBox::activated, this,
          [this](int index) { Forward([index](ViewEvents& e) { e.CBLanguageChange(index); }); });
  connect(parts_.btnminimize, &QAbstractButton::clicked, this, &QWidget::showMinimized);
}

// The installer's activation follows its own windows, not the window
// manager's focus: the window becomes the installer's active window when it
// is first shown and again whenever a message box of the installer closes.
// Switching to another program and back is no activation, and a display
// without a window manager (which never gives focus) still activates it.
void QtView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    // Set before the event is forwarded, so that code run by FormActivate already sees it:
    // ShowMessageBox tests this flag. Later show events send nothing.
    shownOnce_ = true;
    Forward([](ViewEvents& e) { e.FormActivate(); });
  }
}

void QtView::closeEvent(QCloseEvent* event) {
  // The handler hears of the closing first, but cannot refuse it: the event is accepted whatever
  // it does.
  Forward([](ViewEvents& e) { e.FormClose(); });
  animation_->Stop();
  taskbar_->Hide();
  event->accept();
}

void QtView::ShowPage(Page page) {
  RequireGuiThread();
  parts_.TabList->setCurrentWidget(parts_.page(page));
  // The loading animation runs only while its page is seen.
  if (page == Page::TabLoading)
    parts_.LoadingMovie->start();
  else if (parts_.LoadingMovie->state() == QMovie::Running)
    parts_.LoadingMovie->setPaused(true);
}

// Valid because BuildWindow adds the pages in the order of Page.
Page QtView::ActivePage() const { return static_cast<Page>(parts_.TabList->currentIndex()); }

QWidget* QtView::ControlWidget(Control control) const {
  switch (control) {
  case Control::LbVersion: return parts_.LbVersion;
  case Control::ImgLiora: return parts_.ImgLiora;
  case Control::LbVirtual: return parts_.LbVirtual;
  case Control::LbLanguage: return parts_.LbLanguage;
  case Control::LbDrive: return parts_.LbDrive;
  case Control::BtnRegister: return parts_.BtnRegister;
  case Control::BtnCancel: return parts_.BtnCancel;
  case Control::LBStatus: return parts_.LBStatus;
  case Control::HTMWMP: return parts_.HTMWMP;
  case Control::HTMLVersion: return parts_.HTMLVersion;
  case Control::LbLink: return parts_.LbLink;
  case Control::HTMLMaintenance: return parts_.HTMLMaintenance;
  case Control::ImgMaintenance: return parts_.ImgMaintenance;
  case Control::BtnCloseMaintenance: return parts_.BtnCloseMaintenance;
  }
  // Reached for a value outside the enumerators; SetText and SetVisible then do nothing.
  return nullptr;
}

void QtView::SetText(Control control, const QString& text) {
  RequireGuiThread();
  // The order of the tests matters. The two pictures are QLabels as well, and setting a text would
  // replace their pixmap, so they are turned away before the label case. That last case also
  // serves the link.
  QWidget* widget = ControlWidget(control);
  if (auto* title = qobject_cast<ui::GradientTitle*>(widget))
    title->SetText(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(text);
  else if (control == Control::ImgLiora || control == Control::ImgMaintenance)
    return;  // a picture has no text
  else if (auto* label = qobject_cast<QLabel*>(widget))
    ui::SetLabelText(label, text);
}

void QtView::SetVisible(Control control, bool visible) {
  RequireGuiThread();
  if (QWidget* widget = ControlWidget(control))
    widget->setVisible(visible);
}

void QtView::SetProgressCaption(const QString& caption) {
  RequireGuiThread();
  progress_->SetCaption(caption);
}
void QtView::SetProgressPosition(qint64 position) {
  RequireGuiThread();
  // Set before the position is handed over, so that an update made during SetPosition already
  // reaches the task bar.
  positionReported_ = true;
  progress_->SetPosition(position);
}
void QtView::SetProgressMaximum(qint64 maximum) {
  RequireGuiThread();
  progress_->SetMaximum(maximum);
}
// Asks the throttle, not the bar, which may still show an older maximum.
qint64 QtView::ProgressMaximum() const { return progress_->Latest().maximum; }

void QtView::SelectLanguageItem(int index) {
  // An index outside the list clears the selection: with three languages, 3 becomes -1.
  parts_.CBLanguage->setCurrentIndex(index >= 0 && index < parts_.CBLanguage->count() ? index : -1);
}

// Fills the box and selects, in this order, the given drive, the drive that holds the working
// directory, or the first one. With nothing to offer the index stays -1 and SelectedDrive returns
// an empty string.
void QtView::SetDrives(const QStringList& drives, const QString& current) {
  QComboBox* box = parts_.CBDrive;
  box->clear();
  // A drive chosen on the command line is offered even when it is no mount
  // point of its own, so "Install" goes where the command line said.
  QStringList offered = drives;
  if (!current.isEmpty() && !offered.contains(current))
    offered.prepend(current);
  // The path is stored as the item's data too, which findData and SelectedDrive read, independent
  // of how the box draws the text.
  for (const QString& drive : offered)
    box->addItem(drive, drive);
  int index = box->findData(current);
  // The added slash lets a working directory that is itself a drive's root match: "/mnt/d" becomes
  // "/mnt/d/".
  if (index < 0)
    index = static_cast<int>(offered.indexOf(DriveOf(offered, QDir::currentPath() + QLatin1Char('/'))));
  if (index < 0 && !offered.isEmpty())
    index = 0;
  box->setCurrentIndex(index);
}

QString QtView::SelectedDrive() const { return parts_.CBDrive->currentData().toString(); }

void QtView::ShowMessageBox(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::AutoText);
  box.setPalette(BlackPalette(box.palette()));
  box.setFont(ui::PixelFont(ui::Verdana(), 13));
  box.adjustSize();
  // Comes after the font and adjustSize, since centring uses the box's final size.
  CentreOnScreen(&box);
  box.exec();
  // exec runs its own event loop, so the window may have been closed meanwhile. A box shown before
  // the window's first appearance, or one that outlives it, sends no activation.
  if (shownOnce_ && isVisible())
    Forward([](ViewEvents& e) { e.FormActivate(); });
}

// Returns true only for an explicit Yes: Enter picks the default No, and Escape or closing the box
// counts as No. Unlike ShowMessageBox, it sends no FormActivate afterwards.
bool QtView::Confirm(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setTextFormat(Qt::AutoText);
  box.setPalette(BlackPalette(box.palette()));
  box.setFont(ui::PixelFont(ui::Verdana(), 13));
  box.adjustSize();
  CentreOnScreen(&box);
  return box.exec() == QMessageBox::Yes;
}

void QtView::ShowHtml(const QString& html) { parts_.WB->setHtml(ui::ReportForRichText(html)); }

void QtView::StartAnimation(const QString& videoFile) { animation_->Start(videoFile); }

void QtView::StopAnimation() { animation_->Stop(); }

// Throws MediaPlayerError when GStreamer or a needed element is missing, so callers must be ready
// to catch it.
QString QtView::MediaPlayerVersion() { return ui::CheckedMediaPlayerVersion(); }

// Delivers waiting clicks and close requests too, so handlers can run inside this call, before the
// caller continues.
void QtView::ProcessEvents() { QCoreApplication::processEvents(); }

// fromUserInput also accepts an address without a scheme and completes it.
void QtView::OpenUrl(const QString& url) { QDesktopServices::openUrl(QUrl::fromUserInput(url)); }

// Goes through closeEvent, so FormClose is sent as for a close by the user.
void QtView::Close() { close(); }

} // namespace solvane
