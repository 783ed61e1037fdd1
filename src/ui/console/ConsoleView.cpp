#include "ui/console/ConsoleView.h"

#include "util/ProgressPercent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace solvane {
namespace {

// Rich text shown as plain text on a terminal.
QString PlainText(QString html) {
  static const QRegularExpression breaks(QStringLiteral("<(BR|br|/?P|/?p)[^>]*>"));
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  html.replace(breaks, QStringLiteral("\n"));
  html.remove(tags);
  html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  return html.trimmed();
}

} // namespace

ConsoleView::ConsoleView() : out_(stdout), terminal_(::isatty(STDOUT_FILENO) == 1) {}

QString ConsoleView::PageName(Page page) {
  switch (page) {
    case Page::TabRegister: return QStringLiteral("setup");
    case Page::TabLoading: return QStringLiteral("loading");
    case Page::TabProgress: return QStringLiteral("progress");
    case Page::TabReport: return QStringLiteral("report");
    case Page::TabVersion: return QStringLiteral("version");
    case Page::TabMaintenance: return QStringLiteral("maintenance");
  }
  return {};
}

void ConsoleView::EndProgressLine() {
  if (progressLineOpen_) out_ << "\n";
  progressLineOpen_ = false;
}

void ConsoleView::ShowPage(Page page) {
  if (page == page_) return;
  page_ = page;
  EndProgressLine();
  out_ << "[page] " << PageName(page) << "\n";
  out_.flush();
  if (pageHook_) pageHook_(page);
}

void ConsoleView::SetText(Control control, const QString& text) {
  // Only the texts that tell the user what happens are worth a line.
  switch (control) {
    case Control::LBStatus:
    case Control::HTMLVersion:
    case Control::LbLink:
    case Control::HTMWMP:
      EndProgressLine();
      out_ << "[status] " << PlainText(text) << "\n";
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

void ConsoleView::SetProgressCaption(const QString& caption) {
  caption_ = caption;
  DrawProgress(false);
}

void ConsoleView::SetProgressPosition(qint64 position) {
  position_ = position;
  DrawProgress(false);
}

void ConsoleView::DrawProgress(bool force) {
  if (page_ != Page::TabProgress) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 interval = terminal_ ? 100 : 3000;
  if (!force && now - lastDrawMs_ < interval) return;
  lastDrawMs_ = now;
  const int percent = ProgressPercent(position_, maximum_);
  if (terminal_) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    out_ << "\r[" << QString(filled, u'#') << QString(kWidth - filled, u'.') << "] " << percent << "% "
         << caption_.left(60).leftJustified(60);
    progressLineOpen_ = true;
  } else {
    out_ << "[progress] " << percent << "% " << caption_ << "\n";
  }
  out_.flush();
}

void ConsoleView::SetDrives(const QStringList& drives, const QString& current) {
  drive_ = current.isEmpty() ? drives.value(0) : current;
}

void ConsoleView::ShowMessageBox(const QString& text) {
  // Nobody is there to press "OK": the message goes to standard error and
  // the run goes on.
  EndProgressLine();
  out_.flush();
  QTextStream(stderr) << "[message] " << PlainText(text) << "\n";
}

void ConsoleView::ShowHtml(const QString& html) {
  report_ = html;
  EndProgressLine();
  static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = body.match(html);
  out_ << "[report]\n" << PlainText(match.hasMatch() ? match.captured(1) : html) << "\n";
  out_.flush();
}

void ConsoleView::StartAnimation(const QString& videoFile) {
  EndProgressLine();
  out_ << "[animation] " << videoFile << "\n";
  out_.flush();
}

void ConsoleView::ProcessEvents() { QCoreApplication::processEvents(); }

void ConsoleView::OpenUrl(const QString& url) {
  EndProgressLine();
  out_ << "[open] " << url << "\n";
  out_.flush();
}

void ConsoleView::Close() {
  if (closed_) return;
  closed_ = true;
  DrawProgress(true);
  EndProgressLine();
  if (events_) events_->FormClose();
  QCoreApplication::exit(0);
}

} // namespace solvane
