#pragma once

#include "app/RunReport.h"
#include "app/View.h"

#include <QStringList>

namespace solvane {

// Stands between the installer and a front-end's view: passes every call on
// and keeps what a run's outcome needs from the screen (the message boxes and
// the time spent on each page), so both front-ends report a run alike.
class RunRecorder final : public View {
public:
  explicit RunRecorder(View& view) : view_(view) {}

  // Message boxes shown so far, as plain text, in order.
  QStringList Messages() const { return messages_; }
  const PageClock& Clock() const { return clock_; }

  void ShowPage(Page page) override;
  Page ActivePage() const override { return view_.ActivePage(); }
  void SetText(Control control, const QString& text) override { view_.SetText(control, text); }
  void SetVisible(Control control, bool visible) override { view_.SetVisible(control, visible); }
  void SetProgressCaption(const QString& caption) override { view_.SetProgressCaption(caption); }
  void SetProgressPosition(qint64 position) override { view_.SetProgressPosition(position); }
  void SetProgressMaximum(qint64 maximum) override { view_.SetProgressMaximum(maximum); }
  qint64 ProgressMaximum() const override { return view_.ProgressMaximum(); }
  void SelectLanguageItem(int index) override { view_.SelectLanguageItem(index); }
  void SetDrives(const QStringList& drives, const QString& current) override { view_.SetDrives(drives, current); }
  QString SelectedDrive() const override { return view_.SelectedDrive(); }
  void ShowMessageBox(const QString& text) override;
  bool Confirm(const QString& text) override { return view_.Confirm(text); }
  void ShowHtml(const QString& html) override { view_.ShowHtml(html); }
  void ShowReportedFiles(const QStringList& lines) override { view_.ShowReportedFiles(lines); }
  void StartAnimation(const QString& videoFile) override { view_.StartAnimation(videoFile); }
  void StopAnimation() override { view_.StopAnimation(); }
  QString MediaPlayerVersion() override { return view_.MediaPlayerVersion(); }
  void ProcessEvents() override { view_.ProcessEvents(); }
  void OpenUrl(const QString& url) override { view_.OpenUrl(url); }
  void Close() override { view_.Close(); }

private:
  View& view_;
  QStringList messages_;
  PageClock clock_;
};

} // namespace solvane
