#pragma once

#include <QAbstractButton>
#include <QColor>

namespace solvane::ui {

// A painted glass button: black body with rounded corners, a shine over its
// upper half, a glow from its lower edge while pressed or under the pointer,
// and a white 15-pixel Verdana caption or a picture.
//
// A page button has a grey outer border that turns blue while the pointer is
// over it; the header's minimise button has a black border that never
// changes.
class GlassButton : public QAbstractButton {
  Q_OBJECT
public:
  enum class Border { HoverBlue, PlainBlack };

  static const QColor kBack;
  static const QColor kShine;
  static const QColor kGlow;
  static const QColor kBorderGrey;
  static const QColor kBorderHover;
  static constexpr int kCornerRadius = 6;

  explicit GlassButton(QWidget* parent, Border border = Border::HoverBlue);

  QColor OuterBorderColor() const;
  bool IsHovered() const { return hovered_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  Border border_;
  bool hovered_ = false;
};

} // namespace solvane::ui
