#pragma once

#include "util/AppError.h"

#include <QString>
#include <QStringList>

namespace solvane {

// Raised by ReplacePatterns when the two pattern lists differ in length.
class PatternListError : public AppError {
public:
  using AppError::AppError;
};

// Replaces every OldPattern[i] in S by NewPattern[i], pair by pair in list
// order, each pair working on the result of the previous ones. After a
// replacement the search resumes max(1, length(new) - length(old) + 1)
// characters after the start of the inserted text, so a match may begin inside
// the tail of the inserted text and run into the following text. Without
// CaseSensitive the comparison uses upper-cased copies. An empty old pattern
// replaces nothing. Throws PatternListError when the lists differ in length.
QString ReplacePatterns(const QString& S, const QStringList& OldPattern, const QStringList& NewPattern,
                        bool CaseSensitive);

// Character-by-character case maps of the same length: ASCII letters and 21
// pairs of Latin-1 letters (à-ä, ç, è-ë, ì, í, ï, ñ, ò-õ, ù, ú, ü and their
// capitals). Every other character is copied unchanged.
QString UpperCaseLatin(const QString& S);
QString LowerCaseLatin(const QString& S);

// UpperCaseLatin of the first character followed by LowerCaseLatin of the rest.
QString CapitalizeName(const QString& S);

// A digit, "-" or a separator ("." or ",") first; then digits and separators
// until the first separator, digits only after it. Empty text is not numeric.
bool IsNumeric(const QString& S);

// A byte count as "<n> TB", "GB", "MB", "KB" or "bytes", choosing the largest
// unit whose size (2^40, 2^30, 2^20, 1024) the count exceeds. The number has
// at most two decimals, no trailing zeros, no leading zero before the
// separator (0.5 reads ".5"; zero itself reads "0") and the system locale's
// decimal separator.
QString FormatByteSize(double Bytes);

} // namespace solvane
