/*
 * Blocks the context menu in two ways: by policy on the browser and its viewport, and by an event
 * filter that swallows right-button events on the viewport before the base class sees them.
 */
#include "ui/qt/ReportBrowser.h"

#include <QMouseEvent>

namespace solvane::ui {

ReportBrowser::ReportBrowser(QWidget* parent) : QTextBrowser(parent) {
  setContextMenuPolicy(Qt::NoContextMenu);
  viewport()->setContextMenuPolicy(Qt::NoContextMenu);
  viewport()->installEventFilter(this);
  // A clicked link emits anchorClicked but does not replace the page.
  setOpenLinks(false);
}

bool ReportBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport()) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
      break;
    case QEvent::ContextMenu:
      return true;
    default:
      break;
    }
  }
  return QTextBrowser::eventFilter(watched, event);
}

} // namespace solvane::ui
