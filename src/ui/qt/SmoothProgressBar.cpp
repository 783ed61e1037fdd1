/*
 * Paints a bar from a stored caption, position and maximum. A setter that changes its value
 * schedules a repaint with update, and an equal value costs nothing. Qt later calls paintEvent,
 * which takes the filled width from Fraction.
 */
#include "ui/qt/SmoothProgressBar.h"

#include "ui/qt/Fonts.h"

#include <QPainter>

#include <algorithm>

namespace solvane::ui {

const QColor SmoothProgressBar::kBar(71, 89, 102);
const QColor SmoothProgressBar::kFill(76, 142, 191);
const QColor SmoothProgressBar::kBorder(180, 180, 180);

SmoothProgressBar::SmoothProgressBar(QWidget* parent) : QWidget(parent) {
  setFont(PixelFont(Verdana(), 15));
}

void SmoothProgressBar::SetCaption(const QString& caption) {
  if (caption == caption_)
    return;
  caption_ = caption;
  update();
}

void SmoothProgressBar::SetPosition(qint64 position) {
  if (position == position_)
    return;
  position_ = position;
  update();
}

void SmoothProgressBar::SetMaximum(qint64 maximum) {
  if (maximum == maximum_)
    return;
  maximum_ = maximum;
  update();
}

double SmoothProgressBar::Fraction() const {
  // Avoids dividing by zero; the bar then stays empty.
  if (maximum_ <= 0)
    return 0.0;
  return std::clamp(static_cast<double>(position_) / static_cast<double>(maximum_), 0.0, 1.0);
}

void SmoothProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  p.fillRect(inside, kBar);
  // Rounds down: 50 of 120 on an inside width of 200 fills 83 pixels.
  const int filled = static_cast<int>(inside.width() * Fraction());
  if (filled > 0)
    p.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())), kFill);
  p.setPen(kBorder);
  p.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel beyond the rectangle's size, so it is shrunk to stay
  // inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(inside.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
}

} // namespace solvane::ui
