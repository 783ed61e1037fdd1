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
  messages_ << HtmlAsPlainText(text);
  view_.ShowMessageBox(text);
}

} // namespace solvane
