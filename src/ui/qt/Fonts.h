#pragma once

#include <QFont>
#include <QString>

namespace solvane::ui {

// A font of the given family sized in pixels, so that texts keep their
// designed size whatever the screen's text-size setting. A family that is not
// installed falls back to fontconfig's sans-serif choice.
QFont PixelFont(const QString& family, int pixels);

inline QString Verdana() { return QStringLiteral("Verdana"); }
inline QString Tahoma() { return QStringLiteral("Tahoma"); }

} // namespace solvane::ui
