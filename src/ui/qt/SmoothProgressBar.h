#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace solvane::ui {

// The progress page's bar, drawn by hand: a slate bar filled in blue from the
// left in proportion to position / maximum, a light grey border and the
// caption in white 15-pixel Verdana at its left. Position and maximum are byte
// counts; the fill is clamped to the bar.
class SmoothProgressBar : public QWidget {
  Q_OBJECT
public:
  static const QColor kBar;
  static const QColor kFill;
  static const QColor kBorder;

  explicit SmoothProgressBar(QWidget* parent);

  void SetCaption(const QString& caption);
  void SetPosition(qint64 position);
  void SetMaximum(qint64 maximum);

  QString Caption() const { return caption_; }
  qint64 Position() const { return position_; }
  qint64 Maximum() const { return maximum_; }
  // The filled share of the bar, 0 to 1.
  double Fraction() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString caption_;
  qint64 position_ = 0;
  qint64 maximum_ = 100;
};

} // namespace solvane::ui
