#pragma once

#include <QString>
#include <QStringList>

namespace solvane {

// The pages of the installer window; exactly one is shown at a time and only
// the program changes pages.
enum class Page { TabRegister, TabLoading, TabProgress, TabReport, TabVersion, TabMaintenance };

// The window's controls whose text or visibility the installer sets.
enum class Control {
  LbVersion,            // header: installer version (and channel)
  ImgLiora,             // setup page: character picture
  LbVirtual,            // setup page: title
  LbLanguage,           // setup page: "Language"
  LbDrive,              // setup page: "Install in drive"
  BtnRegister,          // setup page: start button
  BtnCancel,            // setup page: cancel button
  LBStatus,             // loading page: status line
  HTMWMP,               // progress page: media-player error (HTML)
  HTMLVersion,          // version page: notice (HTML)
  LbLink,               // version page: download link
  HTMLMaintenance,      // maintenance page: notice (HTML)
  ImgMaintenance,       // maintenance page: picture, for a closed server only
  BtnCloseMaintenance,  // maintenance page: close button
};

// Everything the installer does to the screen goes through this interface:
// the Qt window implements it with widgets, the console front-end with lines
// on a terminal, tests with a recording fake. All members are called on the
// window's (main) thread only.
class View {
public:
  virtual ~View() = default;

  virtual void ShowPage(Page page) = 0;
  virtual Page ActivePage() const = 0;

  // Caption, label text or HTML of a control.
  virtual void SetText(Control control, const QString& text) = 0;
  virtual void SetVisible(Control control, bool visible) = 0;

  // The progress bar of the progress page; position and maximum are bytes.
  // The taskbar mirror, where the desktop has one, follows the bar.
  virtual void SetProgressCaption(const QString& caption) = 0;
  virtual void SetProgressPosition(qint64 position) = 0;
  virtual void SetProgressMaximum(qint64 maximum) = 0;
  virtual qint64 ProgressMaximum() const = 0;

  // Language box: 0 English, 1 Português, 2 Español (auto); -1 no selection.
  virtual void SelectLanguageItem(int index) = 0;

  // Drive box: the drives the user can choose, and the chosen one (a root
  // path ending in "/"); empty when there is none.
  virtual void SetDrives(const QStringList& drives, const QString& current) = 0;
  virtual QString SelectedDrive() const = 0;

  // A modal message with one "OK" button; returns when the user closed it.
  virtual void ShowMessageBox(const QString& text) = 0;
  // A modal question with "Yes" and "No"; true for "Yes". An unattended
  // front-end answers "Yes": running it was the confirmation.
  virtual bool Confirm(const QString& text) = 0;

  // The report page's browser.
  virtual void ShowHtml(const QString& html) = 0;
  // The files the report page lists, as plain lines with their addresses
  // (see ReportHost). A view that shows the page itself needs nothing more.
  virtual void ShowReportedFiles(const QStringList&) {}

  // The progress page's animation: plays the video in a loop; stopping an
  // animation that does not play does nothing.
  virtual void StartAnimation(const QString& videoFile) = 0;
  virtual void StopAnimation() = 0;

  // The version of the media player behind the animation; throws AppError
  // when no usable player is there.
  virtual QString MediaPlayerVersion() = 0;

  // Lets the window process pending events so that it repaints and stays
  // movable during long steps on its thread.
  virtual void ProcessEvents() = 0;

  // Opens an address in the user's web browser.
  virtual void OpenUrl(const QString& url) = 0;

  // Closes the window; the installer's close handling follows.
  virtual void Close() = 0;
};

// What the window reports back: every user action, as the installer's
// handlers. TFormMain implements it.
class ViewEvents {
public:
  virtual ~ViewEvents() = default;

  virtual void FormActivate() = 0;
  virtual void BtnRegisterClick() = 0;       // setup page: start
  virtual void BtnNoClick() = 0;             // setup page: cancel
  virtual void AdvGlassButton2Click() = 0;   // progress page: cancel
  virtual void BtnContinueClick() = 0;       // report page: continue
  virtual void BtnCheckCancelClick() = 0;    // report page: cancel
  virtual void BtnCloseVersionClick() = 0;   // version and maintenance pages: close
  virtual void LbLinkClick() = 0;            // version page: the link
  virtual void CBLanguageChange(int index) = 0;
  // The window is closing, however that was asked for.
  virtual void FormClose() = 0;
};

} // namespace solvane
