/*
 * Builds a font from a family name and a pixel height, hinting sans-serif for substitutes.
 */
#include "ui/qt/Fonts.h"

namespace solvane::ui {

QFont PixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

} // namespace solvane::ui
