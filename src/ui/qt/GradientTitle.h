#pragma once

#include <QString>
#include <QWidget>

namespace solvane::ui {

// The setup page's title: 29-pixel Verdana text shaded from silver at the
// top to white at the bottom, on no fill.
class GradientTitle : public QWidget {
  Q_OBJECT
public:
  explicit GradientTitle(QWidget* parent);

  void SetText(const QString& text);
  QString Text() const { return text_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text_;
};

} // namespace solvane::ui
