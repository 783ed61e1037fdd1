#pragma once

#include <QLabel>
#include <QPointF>

namespace solvane::ui {

// The header's logo. Dragging it with the left button moves the whole window
// (which has no caption bar to drag). Where the window system offers its own
// move, it is used; otherwise the window follows the pointer: the window moves
// by the pointer's offset from where the drag began, in the logo's
// coordinates, which move with the window.
class LogoLabel : public QLabel {
  Q_OBJECT
public:
  explicit LogoLabel(QWidget* parent);

  bool IsDragging() const { return canMove_; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  bool canMove_ = false;
  QPointF old_;
};

} // namespace solvane::ui
