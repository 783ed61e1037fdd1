/*
 * Paints a push button by hand in layers: black body, glow, shine, two border lines, then icon and
 * caption. The pointer handlers keep the hover flag and ask for a repaint, and painting reads that
 * flag together with the base class's pressed state. Click handling and the clicked signal stay
 * with QAbstractButton.
 */
#include "ui/qt/GlassButton.h"

#include "ui/qt/Fonts.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace solvane::ui {

const QColor GlassButton::kBack(0, 0, 0);
const QColor GlassButton::kShine(106, 154, 193);
const QColor GlassButton::kGlow(141, 170, 204);
const QColor GlassButton::kBorderGrey(128, 128, 128);
const QColor GlassButton::kBorderHover(94, 147, 189);

GlassButton::GlassButton(QWidget* parent, Border border) : QAbstractButton(parent), border_(border) {
  setFont(PixelFont(Verdana(), 15));
  setCursor(Qt::ArrowCursor);
  // Tab can reach the button, but a click does not take the focus away from another control.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

QColor GlassButton::OuterBorderColor() const {
  // The plain border ignores the pointer; the glow in paintEvent still reacts to it.
  if (border_ == Border::PlainBlack)
    return Qt::black;
  return hovered_ ? kBorderHover : kBorderGrey;
}

QSize GlassButton::sizeHint() const { return {120, 40}; }

void GlassButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void GlassButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // At 120 x 40, outer runs from 0.5 to 119.5 across and inner from 2 to 118. The half pixel puts
  // the pen's centre line on pixel centres, so that the border is not smeared or cut at the
  // widget's edge.
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF inner = outer.adjusted(1.5, 1.5, -1.5, -1.5);

  QPainterPath body;
  body.addRoundedRect(inner, kCornerRadius - 1, kCornerRadius - 1);
  p.fillPath(body, kBack);

  // The glow rises from the lower edge while the button is pressed or hovered.
  if (isDown() || hovered_) {
    // For a body 116 wide the radius is 69.6, more than its height of 36, so a faint glow still
    // reaches the top edge.
    QRadialGradient glow(QPointF(inner.center().x(), inner.bottom()), inner.width() * 0.6);
    QColor strong = kGlow;
    strong.setAlpha(isDown() ? 200 : 140);
    QColor none = kGlow;
    none.setAlpha(0);
    glow.setColorAt(0, strong);
    glow.setColorAt(1, none);
    p.fillPath(body, glow);
  }

  // The shine covers the upper half and fades downwards.
  QPainterPath shine;
  shine.addRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 2),
                       kCornerRadius - 1, kCornerRadius - 1);
  QLinearGradient shineShade(inner.topLeft(), QPointF(inner.left(), inner.center().y()));
  QColor top = kShine;
  top.setAlpha(170);
  QColor bottom = kShine;
  bottom.setAlpha(45);
  shineShade.setColorAt(0, top);
  shineShade.setColorAt(1, bottom);
  p.fillPath(shine.intersected(body), shineShade);

  // Outer border, then a thin dark line inside it, as on glass.
  p.setPen(QPen(OuterBorderColor(), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(outer, kCornerRadius, kCornerRadius);
  p.setPen(QPen(QColor(0, 0, 0, 180), 1));
  p.drawRoundedRect(inner, kCornerRadius - 1, kCornerRadius - 1);

  if (!icon().isNull()) {
    const QSize size = iconSize();
    const QRect target(QPoint(0, 0), size);
    // Subtracting the two centres gives the icon's top-left corner: in a 34 x 29 button a 16 x 16
    // icon starts at (16, 14) - (7, 7) = (9, 7).
    icon().paint(&p, QRect(rect().center() - target.center(), size));
  }
  if (!text().isEmpty()) {
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}

} // namespace solvane::ui
