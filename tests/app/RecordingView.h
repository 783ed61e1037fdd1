#pragma once

#include "app/View.h"
#include "util/AppError.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace solvane::test {

// A View that remembers what the installer put on the screen.
class RecordingView : public View {
public:
  void ShowPage(Page page) override {
    page_ = page;
    pages << page;
  }
  Page ActivePage() const override { return page_; }
  void SetText(Control control, const QString& text) override { texts[control] = text; }
  void SetVisible(Control control, bool visible) override { visibility[control] = visible; }
  void SetProgressCaption(const QString& caption) override { captions << caption; }
  void SetProgressPosition(qint64 position) override { positions << position; }
  void SetProgressMaximum(qint64 maximum) override { maximum_ = maximum; }
  qint64 ProgressMaximum() const override { return maximum_; }
  void SelectLanguageItem(int index) override { languageItem = index; }
  void SetDrives(const QStringList& list, const QString& current) override {
    drives = list;
    drive = current.isEmpty() ? list.value(0) : current;
  }
  QString SelectedDrive() const override { return drive; }
  void ShowMessageBox(const QString& text) override { messages << text; }
  bool Confirm(const QString& text) override {
    questions << text;
    return confirmAnswer;
  }
  QStringList questions;
  bool confirmAnswer = true;
  void ShowHtml(const QString& html) override { htmlPages << html; }
  void StartAnimation(const QString& videoFile) override { animations << videoFile; }
  void StopAnimation() override { ++animationStops; }
  QString MediaPlayerVersion() override {
    if (!playerError.isEmpty()) throw AppError(playerError);
    return QStringLiteral("test player 1.0");
  }
  void ProcessEvents() override {
    ++processEventsCalls;
    if (onProcessEvents) onProcessEvents();
  }
  void OpenUrl(const QString& url) override { openedUrls << url; }
  void Close() override { ++closeCalls; }

  QList<Page> pages;
  QMap<Control, QString> texts;
  QMap<Control, bool> visibility;
  QStringList captions;
  QList<qint64> positions;
  int languageItem = -1;
  QStringList drives;
  QString drive;
  QStringList messages;
  QStringList htmlPages;
  QStringList animations;
  int animationStops = 0;
  int processEventsCalls = 0;
  QStringList openedUrls;
  int closeCalls = 0;
  QString playerError;
  // Runs where the installer lets the window process its events: a user
  // action arriving in the middle of a step.
  std::function<void()> onProcessEvents;

private:
  Page page_ = Page::TabRegister;
  qint64 maximum_ = 100;
};

} // namespace solvane::test
