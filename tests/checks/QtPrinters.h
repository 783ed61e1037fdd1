#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest print QString (and so QStringList) values as text in its
// failure messages. Found through argument-dependent lookup, so it lives in
// QString's own (global) namespace.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
