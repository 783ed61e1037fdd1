#pragma once

#include "app/RunReport.h"
#include "app/View.h"
#include "util/ProgressThrottle.h"

#include <QJsonObject>
#include <QMap>
#include <functional>
#include <QString>
#include <QTextStream>

namespace solvane {

// The headless front-end's screen: every page change and status text as a
// line on standard output, message boxes on standard error (without waiting),
// the progress bar as one line redrawn in place on a terminal (and as a plain
// line every few seconds otherwise), paced by the same throttle as the
// window's bar. With JsonLines, every one of these is
// one JSON object on its own line of standard output instead (message boxes
// included), and progress carries bytes and the rate; the README describes
// the objects.
class ConsoleView : public View {
public:
  enum class Output { Text, JsonLines };
  explicit ConsoleView(Output output = Output::Text);

  void SetEvents(ViewEvents* events) { events_ = events; }
  // Called after every page change.
  void SetPageHook(std::function<void(Page)> hook) { pageHook_ = std::move(hook); }
  // How a page is named in the output; PageName by default.
  void SetPageNamer(std::function<QString(Page)> namer) { pageNamer_ = std::move(namer); }

  void ShowPage(Page page) override;
  Page ActivePage() const override { return page_; }
  void SetText(Control control, const QString& text) override;
  void SetVisible(Control, bool) override {}
  void SetProgressCaption(const QString& caption) override;
  void SetProgressPosition(qint64 position) override;
  void SetProgressMaximum(qint64 maximum) override { progress_.SetMaximum(maximum); }
  qint64 ProgressMaximum() const override { return progress_.Latest().maximum; }
  void SelectLanguageItem(int index) override { languageItem_ = index; }
  void SetDrives(const QStringList& drives, const QString& current) override;
  QString SelectedDrive() const override { return drive_; }
  void ShowMessageBox(const QString& text) override;
  // The report prints when its page shows: the heading and, for the
  // installation check, one line per file with its address.
  bool Confirm(const QString&) override { return true; }
  void ShowHtml(const QString& html) override;
  void ShowReportedFiles(const QStringList& lines) override;
  void StartAnimation(const QString& videoFile) override;
  void StopAnimation() override {}
  QString MediaPlayerVersion() override { return QStringLiteral("none (headless)"); }
  void ProcessEvents() override;
  void OpenUrl(const QString& url) override;
  void Close() override;

  bool Closed() const { return closed_; }
  // The maintenance page's text, as plain text.
  QString MaintenanceText() const { return maintenanceText_; }
  // An error of the run that no message box showed: a "message" object, or
  // "[error] text" on standard error.
  void Error(const QString& text);
  QString LastReport() const { return report_; }
  // A line of the front-end's own: "[name] text", or with JsonLines the
  // object {"event": name, ...fields}.
  void Notice(const QString& name, const QJsonObject& fields, const QString& text);

private:
  void DrawProgress(const ProgressThrottle::State& state);
  void PrintReport();
  void EndProgressLine();
  void WriteJson(const QJsonObject& object);
  void JsonProgress(const ProgressThrottle::State& state);
  int Percent() const;
  QString NameOf(Page page) const { return pageNamer_ ? pageNamer_(page) : PageName(page); }

  ViewEvents* events_ = nullptr;
  std::function<void(Page)> pageHook_;
  std::function<QString(Page)> pageNamer_;
  QString maintenanceText_;
  QTextStream out_;
  Output output_;
  bool terminal_ = false;
  Page page_ = Page::TabRegister;
  // A line every tenth of a second on a terminal, every three seconds
  // otherwise; a progress object every quarter second.
  ProgressThrottle progress_;
  // The last progress object: its position and time, for the rate.
  qint64 lastJsonMs_ = 0;
  qint64 lastJsonPosition_ = 0;
  double rate_ = 0;
  bool progressLineOpen_ = false;
  int languageItem_ = -1;
  QString drive_;
  QString report_;
  QStringList reportedFiles_;
  bool closed_ = false;
};

} // namespace solvane
