#include "ui/qt/LogoLabel.h"

#include <QMouseEvent>
#include <QWindow>

namespace solvane::ui {

LogoLabel::LogoLabel(QWidget* parent) : QLabel(parent) {}

void LogoLabel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || window()->isMaximized())
    return;
  // The window system's own move also works where programs may not place
  // their windows themselves (Wayland).
  if (QWindow* handle = window()->windowHandle(); handle != nullptr && handle->startSystemMove())
    return;
  canMove_ = true;
  old_ = event->position();
}

void LogoLabel::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!canMove_)
    return;
  const QPoint offset = (event->position() - old_).toPoint();
  window()->move(window()->pos() + offset);
}

void LogoLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  canMove_ = false;
}

// A double click starts no drag (the default would treat it as a press).
void LogoLabel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

} // namespace solvane::ui
