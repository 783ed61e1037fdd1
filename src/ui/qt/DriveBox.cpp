/*
 * A combo box that shortens long entries in the middle, so both ends of a path stay readable, and
 * gives the full text as a tooltip. Painting measures the edit field and swaps in the shortened
 * text.
 */
#include "ui/qt/DriveBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace solvane::ui {

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent) {
  view()->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { setToolTip(currentText()); });
  // Every listed drive carries its full path as its tooltip.
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    // Both ends of the inserted range are included.
    for (int row = first; row <= last; ++row) setItemData(row, itemText(row), Qt::ToolTipRole);
  });
}

QRect DriveBox::TextRect() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString DriveBox::ShownText() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, TextRect().width() - 2);
}

void DriveBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Only the copy used for drawing changes; currentText() still returns the full path.
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace solvane::ui
