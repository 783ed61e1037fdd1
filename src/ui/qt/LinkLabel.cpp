/*
 * Turns a left press and release inside the label into Clicked, remembering the press between the
 * two events.
 */
#include "ui/qt/LinkLabel.h"

#include <QMouseEvent>

namespace solvane::ui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before the signal, so that a slot finds the label ready for the next press.
  pressed_ = false;
  event->accept();
  if (click)
    emit Clicked();
}

} // namespace solvane::ui
