#pragma once

#include <QString>
#include <QStringList>

namespace solvane {

// The user-visible texts of the installer in English, Portuguese and Spanish.
//
// `Language` is a display language code: "PT" and "ES" (exact, upper case)
// select those columns; anything else, the empty text included, selects
// English. A key that is not in the table yields the empty text. The report
// text INSTALL_REPORT comes back with its special characters as HTML entities.
QString Phrase(const QString& Language, const QString& Id);

// Every key of the table, in table order.
QStringList PhraseKeys();

} // namespace solvane
