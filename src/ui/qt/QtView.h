#pragma once

#include "app/View.h"
#include "ui/qt/WindowParts.h"

#include <QWidget>

#include <memory>

namespace solvane {

class ProgressThrottle;
namespace ui {
class BrainAnimation;
class TaskbarProgress;
} // namespace ui

// The installer's window: borderless, black, 735 x 586 and fixed, centred on
// the screen when made. It shows the pages and controls of the installer and
// reports every user action to its ViewEvents. All members run on the main
// (GUI) thread.
//
// Progress updates are coalesced and reach the bar and the task bar at most
// about 30 times a second; ProgressMaximum answers the latest value at once.
class QtView : public QWidget, public View {
  Q_OBJECT
public:
  static constexpr const char* kTitle = "Install - Solvane";

  // `events` may be given later with SetEvents; actions before that are
  // dropped. FormActivate comes when the window is first shown and after
  // each message box.
  explicit QtView(ViewEvents* events = nullptr, QWidget* parent = nullptr);
  ~QtView() override;

  void SetEvents(ViewEvents* events) { events_ = events; }

  // View.
  void ShowPage(Page page) override;
  Page ActivePage() const override;
  void SetText(Control control, const QString& text) override;
  void SetVisible(Control control, bool visible) override;
  void SetProgressCaption(const QString& caption) override;
  void SetProgressPosition(qint64 position) override;
  void SetProgressMaximum(qint64 maximum) override;
  qint64 ProgressMaximum() const override;
  void SelectLanguageItem(int index) override;
  void SetDrives(const QStringList& drives, const QString& current) override;
  QString SelectedDrive() const override;
  void ShowMessageBox(const QString& text) override;
  bool Confirm(const QString& text) override;
  void ShowHtml(const QString& html) override;
  void StartAnimation(const QString& videoFile) override;
  void StopAnimation() override;
  QString MediaPlayerVersion() override;
  void ProcessEvents() override;
  void OpenUrl(const QString& url) override;
  void Close() override;

  // The widgets, for the front-end's tools and tests.
  const ui::WindowParts& Parts() const { return parts_; }
  ui::BrainAnimation& Animation() const { return *animation_; }
  ProgressThrottle& Progress() const { return *progress_; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void ConnectActions();
  void RequireGuiThread() const;
  QWidget* ControlWidget(Control control) const;
  template <typename Handler>
  void Forward(Handler handler);

  ViewEvents* events_;
  ui::WindowParts parts_;
  std::unique_ptr<ui::TaskbarProgress> taskbar_;
  ProgressThrottle* progress_ = nullptr;
  ui::BrainAnimation* animation_ = nullptr;
  bool positionReported_ = false;
  bool shownOnce_ = false;
};

} // namespace solvane
