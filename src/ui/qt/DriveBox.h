#pragma once

#include <QComboBox>

namespace solvane::ui {

// The setup page's drive box. A drive is a folder path, often longer than the
// box is wide: the box and its list cut a long path in the middle, so its
// start and its last folders stay in sight, and the full path is the
// tooltip of the box and of each listed drive.
class DriveBox : public QComboBox {
  Q_OBJECT
public:
  explicit DriveBox(QWidget* parent);

  // The text the box shows for its current drive.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect TextRect() const;
};

} // namespace solvane::ui
