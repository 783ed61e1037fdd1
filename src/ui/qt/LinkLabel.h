#pragma once

#include <QLabel>

namespace solvane::ui {

// A label that acts as a link: underlined, with the hand cursor, and a click
// (left button pressed and released over it) emits Clicked.
class LinkLabel : public QLabel {
  Q_OBJECT
public:
  explicit LinkLabel(QWidget* parent);

signals:
  void Clicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool pressed_ = false;
};

} // namespace solvane::ui
