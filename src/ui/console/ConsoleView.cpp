/*
 * Turns the installer's view calls into output for a run without a window: plain lines, or one
 * JSON object per line. The progress setters only feed the throttle, which calls back into
 * DrawProgress, and that draws a bar, a plain line or a JSON object. The current page gates this
 * drawing and decides when a stored report is printed. A flag remembers whether an in-place bar is
 * still open, so a status or report line can start on a fresh row.
 */
#include "ui/console/ConsoleView.h"

#include "app/RunReport.h"
#include "util/HtmlUtil.h"
#include "util/ProgressPercent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace solvane {
namespace {

// The part of the report page between the tags that hold it, or empty.
QString Part(const QString& html, const QString& pattern) {
  // The pattern must hold one capture group, which is what gets returned. Without
  // DotMatchesEverything, "." would stop at a line break and a body spread over several lines
  // would never match.
  const QRegularExpression part(pattern, QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = part.match(html);
  return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

namespace {

std::chrono::milliseconds DrawInterval(ConsoleView::Output output, bool terminal) {
  using namespace std::chrono_literals;
  if (output == ConsoleView::Output::JsonLines) return 250ms;
  return terminal ? 100ms : 3000ms;
}

} // namespace

// DrawInterval reads terminal_, so terminal_ has to stay declared before progress_ in the class:
// members are initialised in declaration order, not in the order of this list.
ConsoleView::ConsoleView(Output output)
    : out_(stdout), output_(output), terminal_(::isatty(STDOUT_FILENO) == 1),
      progress_([this](const ProgressThrottle::State& state) { DrawProgress(state); },
                DrawInterval(output, terminal_)) {}

void ConsoleView::WriteJson(const QJsonObject& object) {
  // Compact form puts no line breaks inside the object, which keeps the rule of one object per
  // line. The flush lets a program reading a pipe see it at once.
  out_ << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
  out_.flush();
}

// One progress object whenever the throttle lets one through, and one
// whenever the page changes or the run ends, so the last one shows where it
// stopped.
void ConsoleView::JsonProgress(const ProgressThrottle::State& state) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Bytes per second since the last object: from 1,000,000 to 1,500,000 in 250 ms gives 500,000 *
  // 1000 / 250 = 2,000,000. A position that went back counts as 0. On the first object after a
  // page change, or if the clock has not advanced, the previous rate is kept.
  if (lastJsonMs_ > 0 && now > lastJsonMs_)
    rate_ = std::max<qint64>(0, state.position - lastJsonPosition_) * 1000.0 / double(now - lastJsonMs_);
  lastJsonMs_ = now;
  lastJsonPosition_ = state.position;
  const int percent = Percent();
  WriteJson({{QStringLiteral("event"), QStringLiteral("progress")},
             {QStringLiteral("bytes"), state.position},
             {QStringLiteral("total"), state.maximum},
             {QStringLiteral("percent"), percent},
             {QStringLiteral("rate"), qint64(rate_)},
             {QStringLiteral("caption"), HtmlAsPlainText(state.caption)}});
}

// A bar with nothing to measure (a repair that finds nothing to fetch or to
// check) has nothing left to do: it is full.
int ConsoleView::Percent() const {
  const ProgressThrottle::State& state = progress_.Latest();
  return state.maximum <= 0 ? 100 : ProgressPercent(state.position, state.maximum);
}

void ConsoleView::Error(const QString& text) {
  if (output_ == Output::JsonLines)
    return WriteJson({{QStringLiteral("event"), QStringLiteral("message")}, {QStringLiteral("text"), HtmlAsPlainText(text)}});
  EndProgressLine();
  // out_ has its own buffer, so it is emptied before standard error is written; otherwise the
  // error could appear ahead of lines printed earlier.
  out_.flush();
  QTextStream(stderr) << "[error] " << HtmlAsPlainText(text) << "\n";
}

void ConsoleView::Notice(const QString& name, const QJsonObject& fields, const QString& text) {
  if (output_ == Output::JsonLines) {
    QJsonObject object = fields;
    // Inserted last, so the name replaces an "event" key that the fields may already carry.
    object.insert(QStringLiteral("event"), name);
    return WriteJson(object);
  }
  EndProgressLine();
  out_ << '[' << name << "] " << text << "\n";
  out_.flush();
}

// The bar is drawn without a line break. This adds the missing one, once: further calls do nothing
// until another bar is drawn.
void ConsoleView::EndProgressLine() {
  if (output_ == Output::JsonLines) return;
  if (progressLineOpen_) out_ << "\n";
  progressLineOpen_ = false;
}

void ConsoleView::ShowPage(Page page) {
  // Showing the current page again prints nothing and does not call the hook.
  if (page == page_) return;
  if (output_ == Output::JsonLines) {
    // Must come before page_ changes: DrawProgress ignores calls unless page_ is TabProgress, so
    // afterwards the final progress object would be lost.
    progress_.Redraw();
    page_ = page;
    // Zero marks that there is no earlier object, so time spent on other pages does not enter the
    // next rate.
    lastJsonMs_ = 0;
    WriteJson({{QStringLiteral("event"), QStringLiteral("page")}, {QStringLiteral("page"), NameOf(page)}});
  } else {
    page_ = page;
    EndProgressLine();
    out_ << "[page] " << NameOf(page) << "\n";
    if (page == Page::TabReport && !report_.isEmpty()) PrintReport();
    out_.flush();
  }
  // Called last, when ActivePage already gives the new page and its lines are out, so whatever the
  // hook prints follows them.
  if (pageHook_) pageHook_(page);
}

void ConsoleView::SetText(Control control, const QString& text) {
  // Stored before the JsonLines branch returns, so MaintenanceText works in both output modes.
  if (control == Control::HTMLMaintenance) maintenanceText_ = HtmlAsPlainText(text);
  if (output_ == Output::JsonLines) {
    if (control == Control::LBStatus || control == Control::HTMLVersion || control == Control::LbLink ||
        control == Control::HTMWMP || control == Control::LbVersion)
      WriteJson({{QStringLiteral("event"), control == Control::LbVersion ? QStringLiteral("version")
                                                                          : QStringLiteral("status")},
                 {QStringLiteral("text"), HtmlAsPlainText(text)}});
    return;
  }
  // Only the texts that tell the user what happens are worth a line.
  switch (control) {
    case Control::LBStatus:
    case Control::HTMLVersion:
    case Control::LbLink:
    case Control::HTMWMP:
      EndProgressLine();
      out_ << "[status] " << HtmlAsPlainText(text) << "\n";
      out_.flush();
      break;
    case Control::LbVersion:
      out_ << "[version] " << text << "\n";
      out_.flush();
      break;
    default:
      break;
  }
}

void ConsoleView::SetProgressCaption(const QString& caption) { progress_.SetCaption(caption); }

void ConsoleView::SetProgressPosition(qint64 position) { progress_.SetPosition(position); }

void ConsoleView::DrawProgress(const ProgressThrottle::State& state) {
  // Progress may be set while another page shows; nothing is drawn then.
  if (page_ != Page::TabProgress) return;
  if (output_ == Output::JsonLines) return JsonProgress(state);
  const int percent = Percent();
  if (terminal_) {
    constexpr int kWidth = 30;
    // Integer division rounds down: 45 percent gives 1350 / 100 = 13 marks, 99 percent gives 29,
    // and only 100 fills all 30.
    const int filled = percent * kWidth / 100;
    // The carriage return goes back to the start of the row. Padding the caption to 60 characters
    // wipes what a longer one left behind.
    out_ << "\r[" << QString(filled, u'#') << QString(kWidth - filled, u'.') << "] " << percent << "% "
         << state.caption.left(60).leftJustified(60);
    progressLineOpen_ = true;
  } else {
    out_ << "[progress] " << percent << "% " << state.caption << "\n";
  }
  out_.flush();
}

void ConsoleView::SetDrives(const QStringList& drives, const QString& current) {
  // Without a current drive the first one is taken; value(0) yields an empty string when the list
  // is empty too.
  drive_ = current.isEmpty() ? drives.value(0) : current;
}

void ConsoleView::ShowMessageBox(const QString& text) {
  // Nobody is there to press "OK": the message goes to standard error and
  // the run goes on.
  if (output_ == Output::JsonLines)
    return WriteJson({{QStringLiteral("event"), QStringLiteral("message")}, {QStringLiteral("text"), HtmlAsPlainText(text)}});
  EndProgressLine();
  // Flushed first for the same reason as in Error: to keep the two streams in order.
  out_.flush();
  QTextStream(stderr) << "[message] " << HtmlAsPlainText(text) << "\n";
}

void ConsoleView::ShowHtml(const QString& html) {
  report_ = html;
  // The old lines belong to the previous report, so ShowReportedFiles has to be called after
  // ShowHtml, not before.
  reportedFiles_.clear();
  if (output_ == Output::JsonLines) return;  // the report page's event follows, with the file
  // The report is printed when its page shows, with the files' addresses.
  if (page_ == Page::TabReport) PrintReport();
}

void ConsoleView::ShowReportedFiles(const QStringList& lines) { reportedFiles_ = lines; }

void ConsoleView::PrintReport() {
  EndProgressLine();
  // The body pattern is greedy and runs to the last closing tag. The one for the heading is lazy
  // and stops at the first closing div, or it would swallow the file list below.
  const QString body = Part(report_, QStringLiteral("<body[^>]*>(.*)</body>"));
  const QString top = Part(report_, QStringLiteral("<div class=\"top\">(.*?)</div>"));
  out_ << "[report]\n";
  // The short form needs both file lines and a heading. Otherwise the whole body is printed, or
  // the whole page if it has no body tags.
  if (reportedFiles_.isEmpty() || top.isEmpty()) {
    out_ << HtmlAsPlainText(body.isEmpty() ? report_ : body) << "\n";
  } else {
    out_ << HtmlAsPlainText(top) << "\n";
    for (const QString& line : reportedFiles_) out_ << line << "\n";
  }
  out_.flush();
}

void ConsoleView::StartAnimation(const QString& videoFile) {
  if (output_ == Output::JsonLines)
    return WriteJson({{QStringLiteral("event"), QStringLiteral("animation")}, {QStringLiteral("file"), videoFile}});
  EndProgressLine();
  out_ << "[animation] " << videoFile << "\n";
  out_.flush();
}

void ConsoleView::ProcessEvents() { QCoreApplication::processEvents(); }

void ConsoleView::OpenUrl(const QString& url) {
  if (output_ == Output::JsonLines)
    return WriteJson({{QStringLiteral("event"), QStringLiteral("open")}, {QStringLiteral("url"), url}});
  EndProgressLine();
  out_ << "[open] " << url << "\n";
  out_.flush();
}

void ConsoleView::Close() {
  if (closed_) return;
  // Set before FormClose is called, so a Close made from within that handler returns at once.
  closed_ = true;
  progress_.Redraw();
  EndProgressLine();
  if (events_) events_->FormClose();
  // Ends a running event loop; the 0 is only the loop's result, and RunHeadless works out the exit
  // code itself.
  QCoreApplication::exit(0);
}

} // namespace solvane
