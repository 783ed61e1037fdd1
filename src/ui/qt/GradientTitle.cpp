/*
 * Draws one line of text, centred in the widget, as a filled outline, because a path can take a
 * gradient brush across its glyphs.
 */
#include "ui/qt/GradientTitle.h"

#include "ui/qt/Fonts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace solvane::ui {

GradientTitle::GradientTitle(QWidget* parent) : QWidget(parent) {
  setFont(PixelFont(Verdana(), 29));
}

void GradientTitle::SetText(const QString& text) {
  text_ = text;
  update();
}

void GradientTitle::paintEvent(QPaintEvent*) {
  if (text_.isEmpty())
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF metrics(font());
  const qreal width = metrics.horizontalAdvance(text_);
  const qreal x = (this->width() - width) / 2;
  // Centres the ascent and descent together: height 37, ascent 29 and descent 6 give baseline 30,
  // with the text between 1 and 36.
  const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
  QPainterPath path;
  path.addText(QPointF(x, baseline), font(), text_);
  // The gradient ends at the baseline; descenders below it stay white.
  QLinearGradient shade(0, baseline - metrics.ascent(), 0, baseline);
  shade.setColorAt(0, QColor(192, 192, 192));
  shade.setColorAt(1, Qt::white);
  p.fillPath(path, shade);
}

} // namespace solvane::ui
