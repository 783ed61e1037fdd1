#include "app/RunRecorder.h"

#include "util/HtmlUtil.h"

namespace solvane {

void RunRecorder::ShowPage(Page page) {
  // The page's time starts before the view draws it: a view that runs a
  // step on showing it counts that step to the new page.
  if (page != view_.ActivePage()) clock_.PageShown(page);
  view_.ShowPage(page);
}

void RunRecorder::ShowMessageBox(const QString& text) {
  Keep(text);
  view_.ShowMessageBox(text);
}

void RunRecorder::Keep(const QString& message) { messages_ << HtmlAsPlainText(message); }

} // namespace solvane
